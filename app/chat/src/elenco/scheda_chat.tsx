// The chat tab: header with search and the creation menu, filter chips, the folder rows,
// one row per chat and, while searching, the message results.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import type { TipoPannello } from '../shell/navigazione';
import { verificaIdentita } from '../shell/identita';
import { api } from '../ponte';
import { useAzioniChat } from './menu_chat';
import { cercaOra, ATTESA_RICERCA_MS } from './ricerca';
import {
  cartelleDi, chatMostrate, chipDi, evidenzia, misuraDisegno, muoviEvidenza, oraRisultato,
  type Filtro, type Risultato, type StatoElenco, type VoceChat,
} from './regole_elenco';
import { Riga, type Posizione } from './riga_chat';

export interface PropsSchedaChat {
  elenco: StatoElenco;
  aperta: string | null;
  ricarica: () => void;
  apri: (id: string, vai?: string, testo?: string) => void;
  apriPannello: (tipo: TipoPannello) => void;
  eliminata: (id: string) => void;
  richiestaCerca: number;  // raised by the shell's Ctrl+K, until the list took it
  cercaGestita: () => void;
}

const PRESSIONE_MS = 500;

// Arrows move the focus from row to row; Enter is the button's own click.
export function frecceTraRighe(e: KeyboardEvent) {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
  const riga = (e.target as HTMLElement).closest?.('button[data-chat]');
  const elenco = e.currentTarget as HTMLElement;
  if (!riga || e.altKey || e.ctrlKey || e.metaKey) return;
  const righe = [...elenco.querySelectorAll<HTMLElement>('button[data-chat]')];
  const i = righe.indexOf(riga as HTMLElement) + (e.key === 'ArrowDown' ? 1 : -1);
  if (i < 0 || i >= righe.length) return;
  e.preventDefault();
  righe[i].focus();
}

function Evidenziato({ testo, query }: { testo: string; query: string }) {
  return (
    <>
      {evidenzia(testo, query).map((p, i) => (p.trovato ? <mark key={i}>{p.testo}</mark> : p.testo))}
    </>
  );
}

function RigaRisultato({ r, query, evidenziata, apri, salvati }: {
  r: Risultato; query: string; evidenziata: boolean; apri: () => void; salvati: boolean;
}) {
  const nome = r.tipoChat === 'gruppo' && r.nomeDa ? `${r.nomeDa} › ${r.nomeChat ?? ''}` : (r.nomeChat ?? '');
  const testo = r.mio && !salvati ? `${t('Tu: ')}${r.testo ?? ''}` : (r.testo ?? '');
  return (
    <button class={evidenziata ? 'risultato evidenziata' : 'risultato'} data-risultato={r.id} onClick={apri}>
      <span class="prima-riga">
        <span class="nome">{nome}</span>
        <span class="ora">{r.ts ? oraRisultato(r.ts, Date.now()) : ''}</span>
      </span>
      <span class="testo-risultato">
        <Evidenziato testo={testo} query={query} />
      </span>
    </button>
  );
}

function MenuCrea({ chiudi, scegli }: { chiudi: () => void; scegli: (v: string) => void }) {
  const voci: [string, string][] = [
    ['nuova', 'Nuova chat'], ['gruppo', 'Nuovo gruppo'], ['community', 'Nuova community'], ['canale', 'Nuovo canale'],
    ['salvati', 'Messaggi salvati'], ['importanti', 'Messaggi importanti'], ['archiviate', 'Archiviate'], ['lista', 'Nuova lista'],
  ];
  const primo = useRef<HTMLButtonElement>(null);
  useEffect(() => primo.current?.focus(), []);
  return (
    <div class="copertura trasparente" onClick={chiudi}>
      <div class="menu-chat menu-crea" role="menu" aria-label={t('Menu')} onClick={(e) => e.stopPropagation()}>
        {voci.map(([v, testo], i) => (
          <button key={v} ref={i === 0 ? primo : undefined} role="menuitem" onClick={() => { chiudi(); scegli(v); }}>
            {t(testo)}
          </button>
        ))}
      </div>
    </div>
  );
}

export function SchedaChat(p: PropsSchedaChat) {
  const { elenco } = p;
  const [cercando, impostaCercando] = useState(false);
  const [testo, impostaTesto] = useState('');
  const [filtro, impostaFiltro] = useState<Filtro>('tutte');
  const [risultati, impostaRisultati] = useState<Risultato[]>([]);
  const [evidenza, impostaEvidenza] = useState(-1);
  const [menuCrea, impostaMenuCrea] = useState(false);
  const campo = useRef<HTMLInputElement>(null);
  const giro = useRef(0);
  const pressioneChip = useRef<number | undefined>(undefined);

  const apriRef = useRef(p.apri);
  apriRef.current = p.apri;
  const apri = useCallback((id: string) => apriRef.current(id), []);
  const { apriMenu, apriEditor, sovrapposti } = useAzioniChat({
    chat: elenco.chat,
    liste: elenco.liste,
    ricarica: p.ricarica,
    eliminata: p.eliminata,
    listaCambiata: (id, eliminata) => {
      if (eliminata && filtro === `L:${id}`) impostaFiltro('tutte');
    },
  });
  const menuRef = useRef(apriMenu);
  menuRef.current = apriMenu;
  const menu = useCallback((v: VoceChat, pos: Posizione | null) => menuRef.current(v, pos), []);

  useLayoutEffect(misuraDisegno, [elenco]);

  const q = testo.trim();
  // A filter naming a list that no longer exists falls back to all chats.
  const filtroValido: Filtro = filtro.startsWith('L:') && !elenco.liste.some((l) => `L:${l.id}` === filtro) ? 'tutte' : filtro;
  const mostrate = useMemo(() => chatMostrate(elenco.chat, filtroValido, q, elenco.liste), [elenco, filtroValido, q]);
  const cartelle = cartelleDi(elenco.chat, filtroValido, elenco.bloccateNascoste, Date.now());
  const chips = chipDi(elenco.chat, elenco.liste);
  const voci = q.length >= 2 ? risultati : [];

  const apriBloccate = async () => {
    try {
      if (await verificaIdentita(t('Apri le chat bloccate'))) p.apriPannello('bloccate');
    } catch {
      // no check is possible here: the folder stays closed
    }
  };

  useEffect(() => {
    const n = ++giro.current;
    impostaEvidenza(-1);
    if (q.length < 2) {
      impostaRisultati([]);
      return;
    }
    const timer = setTimeout(async () => {
      const esito = await cercaOra(q, elenco.bloccateNascoste);
      if (n !== giro.current) return;
      if (esito.tipo === 'codice') {
        impostaTesto('');
        campo.current?.blur();
        void apriBloccate();
      } else impostaRisultati(esito.risultati);
    }, ATTESA_RICERCA_MS);
    return () => clearTimeout(timer);
  }, [q]);

  useEffect(() => {
    if (!p.richiestaCerca) return;
    p.cercaGestita();
    impostaCercando(true);
    const fuoco = () => campo.current?.focus();
    fuoco();
    requestAnimationFrame(fuoco);
    const timer = setTimeout(fuoco, 60);
    return () => clearTimeout(timer);
  }, [p.richiestaCerca]);

  const scegliMenu = (v: string) => {
    if (v === 'salvati') {
      // The saved-messages chat is made the first time it is asked for.
      const salvati = elenco.chat.find((c) => c.tipo === 'salvati');
      if (salvati) p.apri(salvati.id);
      else
        void api.azione('', { a: 'salvati' }).then(
          (r: { id?: unknown }) => {
            p.ricarica();
            if (typeof r?.id === 'string') p.apri(r.id);
          },
          () => {},
        );
    } else if (v === 'lista') apriEditor(null);
    else p.apriPannello(v as TipoPannello);
  };

  const apriEvidenziata = () => {
    const i = evidenza >= 0 ? evidenza : 0;
    if (i < mostrate.length) p.apri(mostrate[i].id);
    else if (voci[i - mostrate.length]) {
      const r = voci[i - mostrate.length];
      p.apri(r.chat, r.id, q);
    }
  };

  const soloSalvati = elenco.chat.every((c) => c.tipo === 'salvati');
  return (
    <section class="schermo elenco-chat" data-elenco="chat">
      <header class="testa-elenco">
        <h1>{t('Chat')}</h1>
        <button class="icona-pulsante" aria-label={t('Cerca')} title={t('Cerca')} aria-pressed={cercando}
          onClick={() => { if (cercando) impostaTesto(''); impostaCercando(!cercando); }}>
          <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d="M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14M16 16l5 5" /></svg>
        </button>
        <button class="icona-pulsante" aria-label={t('Menu')} title={t('Menu')} aria-haspopup="menu" onClick={() => impostaMenuCrea(true)}>
          <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d="M12 5v14M5 12h14" /></svg>
        </button>
      </header>
      {menuCrea && <MenuCrea chiudi={() => impostaMenuCrea(false)} scegli={scegliMenu} />}
      {cercando && (
        <input
          ref={campo}
          class="campo-ricerca"
          type="search"
          aria-label={t('Cerca')}
          placeholder={t('Cerca')}
          value={testo}
          onInput={(e) => impostaTesto((e.target as HTMLInputElement).value)}
          onBlur={() => impostaEvidenza(-1)}
          onKeyDown={(e) => {
            // Alt or Ctrl with the arrows belong to the shell (previous or next chat).
            if (e.altKey || e.ctrlKey || e.metaKey) return;
            if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
              e.preventDefault();
              impostaEvidenza((i) => muoviEvidenza(i, e.key === 'ArrowDown' ? 1 : -1, mostrate.length + voci.length));
            } else if (e.key === 'Enter') {
              e.preventDefault();
              apriEvidenziata();
            }
          }}
        />
      )}
      {!q && (
        <div class="chips" role="toolbar" aria-label={t('Filtri')}>
          {chips.map((c) => (
            <button
              key={c.filtro}
              class="chip"
              aria-pressed={filtroValido === c.filtro}
              onClick={() => impostaFiltro(c.filtro)}
              onPointerDown={() => {
                if (!c.lista) return;
                const lista = c.lista;
                pressioneChip.current = window.setTimeout(() => apriEditor(lista), PRESSIONE_MS);
              }}
              onPointerUp={() => clearTimeout(pressioneChip.current)}
              onPointerLeave={() => clearTimeout(pressioneChip.current)}
              onContextMenu={(e) => {
                if (!c.lista) return;
                e.preventDefault();
                apriEditor(c.lista);
              }}
            >
              {c.lista ? c.etichetta : t(c.etichetta)}
              {c.conteggio ? <span class="conteggio-chip"> {c.conteggio}</span> : null}
            </button>
          ))}
          <button class="chip" aria-label={t('Nuova lista')} title={t('Nuova lista')} onClick={() => apriEditor(null)}>+</button>
        </div>
      )}
      <div class="righe" onKeyDown={frecceTraRighe}>
        {!q && cartelle.bloccate !== null && (
          <button class="riga-cartella" data-cartella="bloccate" onClick={apriBloccate}>
            <span class="nome">{t('Chat bloccate')}</span>
            <span class="conteggio muto">{cartelle.bloccate}</span>
          </button>
        )}
        {!q && cartelle.archiviate && (
          <button class="riga-cartella" data-cartella="archiviate" onClick={() => p.apriPannello('archiviate')}>
            <span class="nome">{t('Archiviate')}</span>
            <span class={cartelle.archiviate.evidenziata ? 'conteggio' : 'conteggio muto'}>{cartelle.archiviate.numero}</span>
          </button>
        )}
        {mostrate.map((c, i) => (
          <Riga key={c.id} voce={c} aperta={c.id === p.aperta} evidenziata={i === evidenza} apri={apri} menu={menu} />
        ))}
        {voci.length > 0 && (
          <>
            <h2 class="etichetta-sezione">{t('Messaggi')}</h2>
            {voci.map((r, i) => (
              <RigaRisultato
                key={`${r.chat}/${r.id}`}
                r={r}
                query={q}
                evidenziata={mostrate.length + i === evidenza}
                salvati={elenco.chat.find((c) => c.id === r.chat)?.tipo === 'salvati'}
                apri={() => p.apri(r.chat, r.id, q)}
              />
            ))}
          </>
        )}
        {q && mostrate.length === 0 && voci.length === 0 && (
          <p class="nota centrata">{t('Nessun risultato per «{0}»', q)}</p>
        )}
        {!q && soloSalvati && (
          <div class="elenco-vuoto">
            <svg class="icona grande" viewBox="0 0 24 24" aria-hidden="true"><path d="M7 11V8a5 5 0 0 1 10 0v3M5 11h14v10H5z" /></svg>
            <p><b>{t('Nessuna chat per ora')}</b></p>
            <p class="nota">{t('Scrivi a qualcuno con il suo numero o il suo nome utente. Tutto è cifrato end-to-end.')}</p>
          </div>
        )}
      </div>
      <p class="piede-elenco nota">
        {q ? t('La ricerca avviene solo su questo telefono') : t('I tuoi messaggi sono cifrati end-to-end')}
      </p>
      {sovrapposti}
    </section>
  );
}
