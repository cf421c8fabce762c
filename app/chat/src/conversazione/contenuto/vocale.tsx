// A voice message: play and pause, a waveform that fills as it plays and seeks where
// clicked, the time, the speed shared by every voice message, and the listened marks.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { api } from '../../ponte';
import { impostazioni } from '../../shell/impostazioni';
import type { Messaggio } from '../tipi';
import { urlAllegato } from './cache_allegati';
import { Icona, registraEventi, suonaSolo, useSulloSchermo } from './media';
import { barreOnda, BARRE_ONDA, durataTesto, etichettaVelocita, velocitaDopo, type Allegato } from './regole';

// The first play of a received voice or video message tells the sender, once.
export function segnaAscoltato(chat: string, m: Messaggio, inviato: { current: boolean }, ricarica: () => void): void {
  if (m.mio || m.ascoltato || inviato.current) return;
  inviato.current = true;
  // The core reads `ids`; `id` names the one message as the view's interface does.
  api.azione(chat, { a: 'ascoltato', id: m.id, ids: [m.id] }).then(ricarica, () => {
    inviato.current = false;
  });
}

function attendiMetadati(el: HTMLMediaElement): Promise<void> {
  if (el.readyState >= 1) return Promise.resolve();
  return new Promise((ok) => {
    el.addEventListener('loadedmetadata', () => ok(), { once: true });
    el.addEventListener('error', () => ok(), { once: true });
  });
}

export function Vocale({ chat, m, a, ricarica }: { chat: string; m: Messaggio; a: Allegato; ricarica: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const audio = useRef<HTMLAudioElement | null>(null);
  const stacca = useRef<(() => void) | null>(null);
  const inviato = useRef(false);
  const [suona, impostaSuona] = useState(false);
  const [pos, impostaPos] = useState(0);
  const [durataLetta, impostaDurata] = useState(0);
  const [stato, impostaStato] = useState<'' | 'carica' | 'ko'>('');
  const [velocita, impostaVelocita] = useState(() => impostazioni.leggiVelocita());
  const visibile = useSulloSchermo(ref);

  // Players stop when their bubble leaves the screen.
  useEffect(() => {
    if (!visibile) audio.current?.pause();
  }, [visibile]);
  useEffect(
    () => () => {
      audio.current?.pause();
      stacca.current?.();
    },
    [],
  );

  const durataMs = a.durata ?? (durataLetta > 0 ? durataLetta * 1000 : 0);

  async function prepara(): Promise<HTMLAudioElement | null> {
    if (audio.current) return audio.current;
    impostaStato('carica');
    let url: string;
    try {
      url = await urlAllegato(chat, m.id);
    } catch {
      impostaStato('ko');
      return null;
    }
    const el = new Audio();
    el.preload = 'auto';
    const via = registraEventi(el, 'vocale');
    const aggiorna = () => impostaPos(el.currentTime);
    const metadati = () => Number.isFinite(el.duration) && impostaDurata(el.duration);
    const parte = () => {
      suonaSolo(el);
      impostaSuona(true);
    };
    const ferma = () => impostaSuona(false);
    const fine = () => {
      impostaSuona(false);
      impostaPos(0);
    };
    const rotto = () => impostaStato('ko');
    const eventi: [string, () => void][] = [
      ['timeupdate', aggiorna], ['loadedmetadata', metadati], ['play', parte], ['pause', ferma], ['ended', fine], ['error', rotto],
    ];
    for (const [n, f] of eventi) el.addEventListener(n, f);
    stacca.current = () => {
      via();
      for (const [n, f] of eventi) el.removeEventListener(n, f);
    };
    el.src = url;
    audio.current = el;
    impostaStato('');
    return el;
  }

  async function avvia(frazione?: number) {
    const el = await prepara();
    if (!el) return;
    const v = impostazioni.leggiVelocita();
    impostaVelocita(v);
    if (frazione !== undefined) {
      await attendiMetadati(el);
      const totale = Number.isFinite(el.duration) ? el.duration : durataMs / 1000;
      if (totale > 0) el.currentTime = frazione * totale;
    }
    el.playbackRate = v;
    try {
      await el.play();
    } catch {
      impostaStato('ko');
      return;
    }
    segnaAscoltato(chat, m, inviato, ricarica);
  }

  const tocca = () => {
    const el = audio.current;
    if (el && !el.paused) el.pause();
    else void avvia();
  };

  const cerca = (e: MouseEvent) => {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const frazione = Math.min(1, Math.max(0, (e.clientX - r.left) / (r.width || 1)));
    const el = audio.current;
    const totale = el && Number.isFinite(el.duration) ? el.duration : durataMs / 1000;
    if (el && el.readyState >= 1 && totale > 0) {
      el.currentTime = frazione * totale;
      impostaPos(el.currentTime);
    } else {
      void avvia(frazione);
    }
  };

  const cambiaVelocita = () => {
    const v = velocitaDopo(velocita);
    impostazioni.salvaVelocita(v);
    impostaVelocita(v);
    if (audio.current) audio.current.playbackRate = v;
  };

  const totaleS = durataMs / 1000;
  const frazione = totaleS > 0 ? Math.min(1, pos / totaleS) : 0;
  const avviato = suona || pos > 0;
  const ascoltato = m.ascoltato === true || (!m.mio && inviato.current);
  const trascrizione = impostazioni.leggiVoce('tr', m.id);
  const barre = barreOnda(a.onda);

  return (
    <div ref={ref} class="vocale">
      <div class="lettore">
        <button
          type="button"
          class="play"
          aria-label={suona ? t('Pausa') : t('Ascolta')}
          title={suona ? t('Pausa') : t('Ascolta')}
          onClick={tocca}
          aria-busy={stato === 'carica'}
        >
          {stato === 'carica' ? <span class="rotella piccola" /> : <Icona nome={suona ? 'pausa' : 'play'} />}
        </button>
        <div class="onda" onClick={cerca}>
          {barre.map((h, i) => (
            <span key={i} class={(i + 0.5) / BARRE_ONDA <= frazione ? 'barra piena' : 'barra'} style={{ height: `${h}px` }} />
          ))}
        </div>
        <span class="tempo">
          {stato === 'ko' ? '!' : durataTesto(avviato ? pos * 1000 : durataMs)}
          {!m.mio && !ascoltato && <span class="punto-nuovo" title={t('non ascoltato')} aria-label={t('non ascoltato')} />}
        </span>
        {avviato ? (
          <button type="button" class="velocita" onClick={cambiaVelocita}>
            {etichettaVelocita(velocita)}
          </button>
        ) : (
          <Icona nome="microfono" classe={ascoltato ? 'mic ascoltato' : 'mic'} />
        )}
      </div>
      {trascrizione && <p class="trascrizione">{trascrizione}</p>}
    </div>
  );
}
