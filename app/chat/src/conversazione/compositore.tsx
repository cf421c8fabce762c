// The composer: the reply or edit bar, mention proposals, the link preview, the text area
// (Enter sends, Shift+Enter a new line) and the send button.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { apiChat } from '../ponte';
import { menzioneInCorso, primoIndirizzo, proposteMenzione, scegliMenzione, type Membro } from './regole_conversazione';
import type { Messaggio } from './tipi';

// The core's preview structure (`k` "link"), sent as it came.
export interface Anteprima {
  [campo: string]: unknown;
  url: string;
  titolo?: string;
  descrizione?: string;
  sito?: string;
  immagine?: string;
}

export interface Invio {
  testo: string;
  menzioni: Map<string, string>;
  anteprima: Anteprima | null;
  muto: boolean;  // arrives with a silent notification
}

export interface PropsCompositore {
  risposta: Messaggio | null;
  nomeRisposta: string;
  modifica: Messaggio | null;
  membri: Membro[];
  io: string;
  annulla: () => void;
  invia: (i: Invio) => void;
  scrivendo: () => void;
  allega: () => void;
  incolla: (file: File) => void;
  testoIniziale: string;
  fuoco: number;  // raised to focus the field
  opzioniInvio: boolean;  // the send options exist (not in the saved chat)
  nota: string | null;    // a line above the input (bots, admin-only groups)
}

const ATTESA_ANTEPRIMA_MS = 700;
const ALTEZZA_MASSIMA = 140;

// The host reads the page; the core keeps what a preview may carry. None on failure.
async function chiediAnteprima(url: string): Promise<Anteprima | null> {
  try {
    const r = (await apiChat.anteprima(url)) as Record<string, unknown>;
    const s = (k: string) => (typeof r?.[k] === 'string' ? (r[k] as string) : undefined);
    return { ...r, url, titolo: s('titolo'), descrizione: s('descrizione'), sito: s('sito'), immagine: s('immagine') };
  } catch {
    return null;
  }
}

export function Compositore(p: PropsCompositore) {
  const [testo, impostaTesto] = useState(p.testoIniziale);
  const [anteprima, impostaAnteprima] = useState<Anteprima | null>(null);
  const tolte = useRef(new Set<string>());
  const menzioni = useRef(new Map<string, string>());
  const area = useRef<HTMLTextAreaElement>(null);
  const ultimoScrivendo = useRef(0);

  useEffect(() => impostaTesto(p.testoIniziale), [p.testoIniziale]);
  useEffect(() => {
    if (p.fuoco) area.current?.focus();
  }, [p.fuoco]);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(ALTEZZA_MASSIMA, el.scrollHeight)}px`;
    el.style.overflowY = el.scrollHeight > ALTEZZA_MASSIMA ? 'auto' : 'hidden';
  }, [testo]);

  // The first address in the text, 700 ms after the last change; one the user closed stays closed.
  useEffect(() => {
    const url = primoIndirizzo(testo);
    if (!url || tolte.current.has(url)) {
      impostaAnteprima(null);
      return;
    }
    if (anteprima?.url === url) return;
    let vivo = true;
    const timer = setTimeout(async () => {
      const a = await chiediAnteprima(url);
      if (vivo) impostaAnteprima(a);
    }, ATTESA_ANTEPRIMA_MS);
    return () => {
      vivo = false;
      clearTimeout(timer);
    };
  }, [testo]);

  const parziale = menzioneInCorso(testo);
  const proposte = parziale !== null ? proposteMenzione(parziale, p.membri, p.io) : [];

  const [opzioni, impostaOpzioni] = useState(false);
  const invia = (muto = false) => {
    const pulito = testo.trim();
    if (!pulito && !p.modifica) return;
    p.invia({ testo: pulito, menzioni: new Map(menzioni.current), anteprima, muto });
    impostaTesto('');
    impostaAnteprima(null);
    menzioni.current.clear();
  };

  return (
    <div class="compositore">
      {(p.risposta || p.modifica) && (
        <div class="barra-sopra">
          <div class="contenuto-barra">
            <b>{p.modifica ? t('Modifica messaggio') : p.nomeRisposta}</b>
            <span>{(p.modifica ?? p.risposta)?.testo ?? ''}</span>
          </div>
          <button class="icona-pulsante" aria-label={t('Annulla')} onClick={() => { if (p.modifica) impostaTesto(''); p.annulla(); }}>✕</button>
        </div>
      )}
      {proposte.length > 0 && (
        <div class="proposte-menzione" role="listbox" aria-label={t('Menziona')}>
          {proposte.map((m) => (
            <button
              key={m.id}
              role="option"
              onClick={() => {
                menzioni.current.set(m.id, m.nome);
                impostaTesto((x) => scegliMenzione(x, m.nome));
                area.current?.focus();
              }}
            >
              {m.nome}
            </button>
          ))}
        </div>
      )}
      {anteprima && (
        <div class="anteprima-composta">
          <div>
            {anteprima.titolo && <b>{anteprima.titolo}</b>}
            {anteprima.descrizione && <p>{anteprima.descrizione}</p>}
            <i>{anteprima.sito ?? new URL(anteprima.url).host}</i>
          </div>
          <button
            class="icona-pulsante"
            aria-label={t("Togli l'anteprima")}
            onClick={() => {
              tolte.current.add(anteprima.url);
              impostaAnteprima(null);
            }}
          >
            ✕
          </button>
        </div>
      )}
      {p.nota && <p class="nota nota-compositore">{p.nota}</p>}
      {opzioni && (
        <div class="copertura trasparente" onClick={() => impostaOpzioni(false)}>
          <div class="menu-chat menu-invio" role="menu" aria-label={t('Opzioni di invio')} onClick={(e) => e.stopPropagation()}>
            <button role="menuitem" onClick={() => { impostaOpzioni(false); invia(true); }}>
              <b>{t('Invia senza suono')}</b>
              <span class="nota">{t('Arriva con una notifica silenziosa')}</span>
            </button>
          </div>
        </div>
      )}
      <div class="riga-invio">
        {!p.modifica && (
          <button class="icona-pulsante" aria-label={t('Allega')} title={t('Allega')} onClick={p.allega}>+</button>
        )}
        <textarea
          ref={area}
          rows={1}
          placeholder={t('Messaggio')}
          aria-label={t('Messaggio')}
          value={testo}
          onInput={(e) => {
            const v = (e.target as HTMLTextAreaElement).value;
            impostaTesto(v);
            const ora = Date.now();
            if (v.trim() && ora - ultimoScrivendo.current >= 4000) {
              ultimoScrivendo.current = ora;
              p.scrivendo();
            }
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
              e.preventDefault();
              invia();
            }
          }}
          onPaste={(e) => {
            const file = [...(e.clipboardData?.files ?? [])].find((f) => f.type.startsWith('image/'));
            if (file) {
              e.preventDefault();
              p.incolla(file);
            }
          }}
        />
        <button
          class="invia primario"
          aria-label={p.modifica ? t('Salva la modifica') : t('Invia')}
          title={p.modifica ? t('Salva la modifica') : t('Invia')}
          disabled={!testo.trim() && !p.modifica}
          onClick={() => invia()}
          onContextMenu={(e) => {
            e.preventDefault();
            if (!p.modifica && p.opzioniInvio && testo.trim()) impostaOpzioni(true);
          }}
        >
          {p.modifica ? '✓' : '➤'}
        </button>
      </div>
    </div>
  );
}
