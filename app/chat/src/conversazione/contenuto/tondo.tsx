// A circular video message: a click loads and plays it, another pauses; a ring shows how
// far it played.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import type { Messaggio } from '../tipi';
import { urlAllegato } from './cache_allegati';
import { registraEventi, suonaSolo, useSulloSchermo } from './media';
import { durataTesto, type Allegato } from './regole';
import { segnaAscoltato } from './vocale';

const RAGGIO = 47;
const CIRCONFERENZA = 2 * Math.PI * RAGGIO;

export function Tondo({ chat, m, a, ricarica }: { chat: string; m: Messaggio; a: Allegato; ricarica: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const inviato = useRef(false);
  const [url, impostaUrl] = useState<string | null>(null);
  const [stato, impostaStato] = useState<'' | 'carica' | 'ko'>('');
  const [suona, impostaSuona] = useState(false);
  const [pos, impostaPos] = useState(0);
  const visibile = useSulloSchermo(ref);

  useEffect(() => {
    if (!visibile) video.current?.pause();
  }, [visibile]);

  useEffect(() => {
    const el = video.current;
    if (!el || !url) return;
    const via = registraEventi(el, 'tondo');
    const parte = () => {
      suonaSolo(el);
      impostaSuona(true);
    };
    const ferma = () => impostaSuona(false);
    const passo = () => impostaPos(el.currentTime);
    const rotto = () => impostaStato('ko');
    const eventi: [string, () => void][] = [['play', parte], ['pause', ferma], ['ended', ferma], ['timeupdate', passo], ['error', rotto]];
    for (const [n, f] of eventi) el.addEventListener(n, f);
    void suonaDa(el);
    return () => {
      via();
      for (const [n, f] of eventi) el.removeEventListener(n, f);
      el.pause();
    };
  }, [url]);

  async function suonaDa(el: HTMLVideoElement) {
    try {
      await el.play();
      segnaAscoltato(chat, m, inviato, ricarica);
    } catch {
      // a pause before playback started, or a failure the error event reports
    }
  }

  const tocca = async () => {
    const el = video.current;
    if (url && el) {
      if (el.paused) void suonaDa(el);
      else el.pause();
      return;
    }
    if (stato === 'carica') return;
    impostaStato('carica');
    try {
      impostaUrl(await urlAllegato(chat, m.id));
      impostaStato('');
    } catch {
      impostaStato('ko');
    }
  };

  const durataS = a.durata !== null ? a.durata / 1000 : video.current && Number.isFinite(video.current.duration) ? video.current.duration : 0;
  const frazione = durataS > 0 ? Math.min(1, pos / durataS) : 0;
  const ascoltato = m.ascoltato === true || inviato.current;
  return (
    <div ref={ref} class="tondo">
      <button type="button" class="cerchio" aria-label={suona ? t('Pausa') : t('Videomessaggio')} onClick={tocca}>
        {url ? (
          <video ref={video} src={url} playsInline preload="auto" />
        ) : a.anteprima ? (
          <img src={`data:image/jpeg;base64,${a.anteprima}`} alt="" />
        ) : (
          <span class="senza-anteprima" />
        )}
        <svg class="anello" viewBox="0 0 100 100" aria-hidden="true">
          <circle cx="50" cy="50" r={RAGGIO} stroke-dasharray={CIRCONFERENZA} stroke-dashoffset={CIRCONFERENZA * (1 - frazione)} />
        </svg>
        {stato === 'carica' && <span class="rotella" />}
      </button>
      <span class="tempo">
        {stato === 'ko' ? '!' : durataTesto((suona || pos > 0 ? pos : durataS) * 1000)}
        {!m.mio && !ascoltato && <span class="punto-nuovo" aria-label={t('non ascoltato')} />}
      </span>
    </div>
  );
}
