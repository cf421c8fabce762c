// The group view of a call: speaker view (the main tile follows the active speaker) or grid
// pages, the participant sheet, and the video wishes handed to the media session.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { Participant, Room } from 'livekit-client';
import { t } from '../lingua/lingua';
import { Foglio } from '../comuni/foglio';
import type { Qualita } from './iscrizioni';
import { pagine, perPagina, Relatore, verso } from './regole_schermo';
import { cameraDi, microfonoSpento, Tessera } from './tessere';

export interface PropsGruppo {
  room: Room;
  persone: Participant[];           // remote participants, without screens and spectators
  nome: (p: Participant) => string;
  specchio: boolean;
  schermoCondiviso: boolean;
  desidera: (d: Map<string, Qualita>) => void;
}

const uguali = (a: Map<string, Qualita>, b: Map<string, Qualita>) =>
  a.size === b.size && [...a].every(([k, v]) => b.get(k) === v);

export function VistaGruppo(p: PropsGruppo) {
  const [griglia, impostaGriglia] = useState(false);
  const [pagina, impostaPagina] = useState(0);
  const [elenco, impostaElenco] = useState(false);
  const [visibili, impostaVisibili] = useState<Set<string>>(new Set());
  const relatore = useMemo(() => new Relatore(), [p.room]);
  const ultimi = useRef(new Map<string, Qualita>());
  const tocco = useRef<{ x: number; y: number } | null>(null);
  const io = p.room.localParticipant;
  const tutti: Participant[] = [io, ...p.persone];
  const largo = window.innerWidth;
  const quante = pagine(tutti.length, largo);
  const paginaOra = Math.min(pagina, quante - 1);

  const ids = p.persone.map((x) => x.identity);
  const primo = p.room.activeSpeakers.find((s) => s.identity !== io.identity && ids.includes(s.identity))?.identity;
  const principaleId = relatore.scegli(primo, ids, Date.now());
  const principale = p.persone.find((x) => x.identity === principaleId) ?? io;

  // Wishes: the main tile high and visible thumbnails low; a grid page medium; none under a screen.
  const desideri = new Map<string, Qualita>();
  if (!p.schermoCondiviso) {
    if (griglia) {
      const n = perPagina(largo);
      for (const x of tutti.slice(paginaOra * n, paginaOra * n + n)) if (x !== io) desideri.set(x.identity, 'media');
    } else {
      for (const x of p.persone) if (x !== principale && visibili.has(x.identity)) desideri.set(x.identity, 'bassa');
      if (principale !== io) desideri.set(principale.identity, 'alta');
    }
  }
  useEffect(() => {
    if (uguali(desideri, ultimi.current)) return;
    ultimi.current = desideri;
    p.desidera(desideri);
  });
  useEffect(() => () => void (ultimi.current = new Map()), [p.room]);

  // A thumbnail shows video only while at least 1 % of it is visible.
  const striscia = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = striscia.current;
    if (!el) return;
    const osserva = new IntersectionObserver((voci) => {
      impostaVisibili((prima) => {
        const dopo = new Set(prima);
        for (const v of voci) {
          const id = (v.target as HTMLElement).dataset.identita ?? '';
          if (v.isIntersecting) dopo.add(id);
          else dopo.delete(id);
        }
        return dopo;
      });
    }, { root: el, threshold: 0.01 });
    for (const figlio of el.querySelectorAll('.tessera')) osserva.observe(figlio);
    return () => osserva.disconnect();
  }, [griglia, ids.join(',')]);

  const tessera = (x: Participant, extra: { principale?: boolean; mostraVideo?: boolean } = {}) => (
    <Tessera key={x.identity} p={x} nome={p.nome(x)} locale={x === io} specchio={x === io && p.specchio} {...extra} />
  );
  const n = perPagina(largo);
  return (
    <div class="vista-gruppo">
      <div class="strumenti-gruppo">
        {!p.schermoCondiviso && (
          <button onClick={() => impostaGriglia(!griglia)}>{griglia ? t('Relatore') : t('Griglia')}</button>
        )}
        <button onClick={() => impostaElenco(true)}>{t('Partecipanti ({0})', String(tutti.length))}</button>
      </div>
      {!p.schermoCondiviso && (griglia ? (
        <div
          class={`griglia-chiamata da-${n}`}
          onTouchStart={(e) => (tocco.current = { x: e.touches[0].clientX, y: e.touches[0].clientY })}
          onTouchEnd={(e) => {
            const inizio = tocco.current;
            tocco.current = null;
            if (!inizio) return;
            const v = verso(e.changedTouches[0].clientX - inizio.x, e.changedTouches[0].clientY - inizio.y);
            if (v) impostaPagina(Math.min(quante - 1, Math.max(0, paginaOra + v)));
          }}
        >
          {tutti.slice(paginaOra * n, paginaOra * n + n).map((x) => tessera(x))}
          {quante > 1 && (
            <div class="pagine-chiamata">
              <button aria-label={t('Pagina precedente')} disabled={paginaOra === 0} onClick={() => impostaPagina(paginaOra - 1)}>‹</button>
              <span>{t('Pagina {0} di {1}', String(paginaOra + 1), String(quante))}</span>
              <button aria-label={t('Pagina successiva')} disabled={paginaOra >= quante - 1} onClick={() => impostaPagina(paginaOra + 1)}>›</button>
            </div>
          )}
        </div>
      ) : (
        <div class="vista-relatore">
          {tessera(principale, { principale: true })}
          <div class="miniature" ref={striscia} role="region" aria-label={t('Miniature dei partecipanti')}>
            {tutti.filter((x) => x !== principale).map((x) => tessera(x, { mostraVideo: x === io || visibili.has(x.identity) }))}
          </div>
        </div>
      ))}
      {elenco && (
        <Foglio titolo={t('Partecipanti ({0})', String(tutti.length))} chiudi={() => impostaElenco(false)}>
          <h2>{t('Partecipanti ({0})', String(tutti.length))}</h2>
          <ul class="elenco-partecipanti">
            {tutti.map((x) => (
              <li key={x.identity} data-identita={x.identity}>
                <span class="avatar-tessera piccolo">{[...p.nome(x)][0]?.toUpperCase() ?? '?'}</span>
                <span class="nome">{p.nome(x)}</span>
                {x.isSpeaking && <span aria-label={t('Sta parlando')}>🔊</span>}
                <span>{microfonoSpento(x) ? t('Microfono disattivato') : t('Microfono attivo')}</span>
                <span>{cameraDi(x, x === io) ? t('Fotocamera accesa') : t('Fotocamera spenta')}</span>
              </li>
            ))}
          </ul>
          <div class="azioni"><button onClick={() => impostaElenco(false)}>{t('Chiudi')}</button></div>
        </Foglio>
      )}
    </div>
  );
}
