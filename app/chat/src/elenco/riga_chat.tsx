// One chat in a list: avatar, name, time, preview and marks. Drawn again only when its
// record, its state or its highlight changed (the list hands over stable callbacks).
import { memo } from 'preact/compat';
import { useRef } from 'preact/hooks';
import { t, tNucleo } from '../lingua/lingua';
import { silenziata } from '../shell/contatore';
import { Avatar } from './avatar';
import { nonLetta, oraElenco, type VoceChat } from './regole_elenco';
import { Spunte } from './spunte';

export interface Posizione {
  x: number;
  y: number;
}

export interface PropsRiga {
  voce: VoceChat;
  aperta: boolean;
  evidenziata: boolean;
  apri: (id: string) => void;
  // A position opens the floating menu there; null opens it as a sheet (long press).
  menu: (voce: VoceChat, posizione: Posizione | null) => void;
}

const PRESSIONE_MS = 500;
const TOLLERANZA_PX = 8;

export function anteprima(v: VoceChat): string {
  const u = v.ultimo;
  if (!u || (!u.testo && !u.tipo)) {
    if (v.tipo === 'salvati') return t('Note, link e file: solo su questo telefono');
    return v.tipo === 'gruppo' ? t('Nuovo gruppo cifrato') : t('Nuova chat cifrata');
  }
  const testo = typeof u.testo === 'string' ? u.testo : '';
  return u.tipo === 'testo' || !u.tipo ? testo : tNucleo(testo);
}

function Icona({ d, classe, etichetta }: { d: string; classe: string; etichetta?: string }) {
  return (
    <svg class={`icona ${classe}`} viewBox="0 0 24 24" role={etichetta ? 'img' : undefined}
      aria-label={etichetta} aria-hidden={etichetta ? undefined : 'true'}>
      <path d={d} />
    </svg>
  );
}

const D_AVVISO = 'M12 3l10 18H2zM12 10v5M12 18v.5';
const D_TIMER = 'M12 5a8 8 0 1 0 0 16a8 8 0 1 0 0-16M12 9v4h3M10 2h4';
const D_SILENZIO = 'M6 16V11a6 6 0 0 1 9-5M18 11v5l2 2H6M10 20a2 2 0 0 0 4 0M3 3l18 18';
const D_FISSATA = 'M9 4h6l-1 6l3 3H7l3-3zM12 13v7';

function RigaChat({ voce: v, aperta, evidenziata, apri, menu }: PropsRiga) {
  const pressione = useRef<{ timer: number; x: number; y: number } | null>(null);
  const ignoraClick = useRef(false);
  const adesso = Date.now();
  const muta = silenziata(v, adesso);
  const daLeggere = nonLetta(v);
  const n = v.nonLetti ?? 0;
  const scrive = v.scrive ?? '';
  const testoAnteprima = anteprima(v);
  const u = v.ultimo;
  const mia = !!u?.mio && v.tipo !== 'salvati' && !!u.testo;

  const annullaPressione = () => {
    if (pressione.current) clearTimeout(pressione.current.timer);
    pressione.current = null;
  };
  const classi = ['riga-chat'];
  if (daLeggere) classi.push('non-letta');
  if (aperta) classi.push('aperta');
  if (evidenziata) classi.push('evidenziata');
  const etichetta = [v.nome, scrive ? t('sta scrivendo…') : testoAnteprima, n > 0 ? t('{0} non letti', n) : daLeggere ? t('da leggere') : '']
    .filter(Boolean)
    .join('. ');

  return (
    <button
      class={classi.join(' ')}
      data-chat={v.id}
      aria-label={etichetta}
      aria-current={aperta ? 'true' : undefined}
      onClick={(e) => {
        // The click that ends a long press is not a tap; a keyboard click always opens.
        if (ignoraClick.current && e.detail !== 0) {
          ignoraClick.current = false;
          return;
        }
        ignoraClick.current = false;
        apri(v.id);
      }}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        annullaPressione();
        ignoraClick.current = false;
        pressione.current = {
          x: e.clientX,
          y: e.clientY,
          timer: window.setTimeout(() => {
            pressione.current = null;
            ignoraClick.current = true;
            navigator.vibrate?.(15);
            menu(v, null);
          }, PRESSIONE_MS),
        };
      }}
      onPointerMove={(e) => {
        const p = pressione.current;
        if (p && Math.hypot(e.clientX - p.x, e.clientY - p.y) > TOLLERANZA_PX) annullaPressione();
      }}
      onPointerUp={annullaPressione}
      onPointerCancel={annullaPressione}
      onPointerLeave={annullaPressione}
      onKeyDown={(e) => {
        if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
          e.preventDefault();
          const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
          menu(v, { x: r.left, y: r.bottom });
        }
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        annullaPressione();
        if (e.clientX === 0 && e.clientY === 0) {
          const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
          menu(v, { x: r.left, y: r.bottom });
        } else menu(v, { x: e.clientX, y: e.clientY });
      }}
    >
      <span class="avatar-riga">
        <Avatar nome={v.nome} chi={v.id} versione={v.foto} tipo={v.tipo === 'salvati' ? 'salvati' : v.tipo === 'gruppo' ? 'gruppo' : 'diretta'} />
        {v.tipo === 'diretta' && v.presenza?.online && <span class="in-linea" aria-hidden="true" />}
      </span>
      <span class="corpo-riga">
        <span class="prima-riga">
          <span class="nome">{v.nome}</span>
          {v.ufficiale && (
            <span class="distintivo" title={t('Account ufficiale di Orvena')}>
              {t('Ufficiale')}
            </span>
          )}
          {v.verificato && <span class="verificato" aria-label={t('Verificato')}>✓</span>}
          <span class="ora">{oraElenco(v.ts, adesso, t('ieri'))}</span>
        </span>
        <span class="seconda-riga">
          {v.avvisoChiave && <Icona d={D_AVVISO} classe="avviso-chiave" etichetta={t('Il codice di sicurezza è cambiato')} />}
          {mia && !scrive && <Spunte stato={u?.stato} />}
          <span class="anteprima">
            {scrive ? (
              <span class="scrive">{v.tipo === 'gruppo' ? t('{0} sta scrivendo…', scrive) : t('sta scrivendo…')}</span>
            ) : (
              <>
                {u?.da && v.tipo === 'gruppo' && <b>{u.da}: </b>}
                {(v.timer ?? 0) > 0 && <Icona d={D_TIMER} classe="timer" />}
                {testoAnteprima}
              </>
            )}
          </span>
          <span class="segni">
            {muta && <Icona d={D_SILENZIO} classe="silenziata" etichetta={t('silenziata')} />}
            {(v.fissata ?? 0) > 0 && <Icona d={D_FISSATA} classe="fissata" etichetta={t('fissata')} />}
            {v.preferita && <span class="preferita" role="img" aria-label={t('preferita')}>★</span>}
            {n > 0 ? (
              <span class={muta ? 'conteggio muto' : 'conteggio'}>{n}</span>
            ) : v.daLeggere ? (
              <span class={muta ? 'punto muto' : 'punto'} />
            ) : null}
          </span>
        </span>
      </span>
    </button>
  );
}

export const Riga = memo(RigaChat);
