// The small pieces the call screen is drawn with: a video element bound to a track, the
// quality bars, and one participant's tile.
import { useEffect, useRef } from 'preact/hooks';
import { Track, type Participant } from 'livekit-client';
import { t } from '../lingua/lingua';
import { barre } from './regole_schermo';

export function Video({ traccia, specchio = false, classe = '' }: { traccia: Track; specchio?: boolean; classe?: string }) {
  const el = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const v = el.current;
    if (!v) return;
    traccia.attach(v);
    return () => void traccia.detach(v);
  }, [traccia]);
  return <video ref={el} class={`video-chiamata ${specchio ? 'specchio' : ''} ${classe}`} autoPlay playsInline muted />;
}

export function Barre({ qualita, nome }: { qualita: string; nome: string }) {
  const n = barre(qualita);
  return (
    <span class="barre-qualita" data-barre={n} title={`${t('Qualità della connessione')} · ${nome}`}>
      {[1, 2, 3].map((i) => <i key={i} class={i <= n ? 'piena' : ''} />)}
    </span>
  );
}

// The camera of a participant when it can be shown: encrypted (remote), unmuted, attached.
export function cameraDi(p: Participant, locale = false): Track | undefined {
  const pub = p.getTrackPublication(Track.Source.Camera);
  if (!pub?.track || pub.isMuted || (!locale && !pub.isEncrypted)) return undefined;
  return pub.track;
}

export function microfonoSpento(p: Participant): boolean {
  const pub = p.getTrackPublication(Track.Source.Microphone);
  return !pub || pub.isMuted;
}

export function Tessera({ p, nome, locale = false, specchio = false, principale = false, mostraVideo = true }: {
  p: Participant; nome: string; locale?: boolean; specchio?: boolean; principale?: boolean; mostraVideo?: boolean;
}) {
  const video = mostraVideo ? cameraDi(p, locale) : undefined;
  const muto = microfonoSpento(p);
  return (
    <div class={`tessera ${p.isSpeaking ? 'parla' : ''} ${principale ? 'principale' : ''}`} data-identita={p.identity}>
      {video ? <Video traccia={video} specchio={specchio} /> : <div class="avatar-tessera">{[...nome][0]?.toUpperCase() ?? '?'}</div>}
      <span class="etichetta-tessera">
        {nome}
        {muto && <span class="icona-muto" aria-label={t('Microfono disattivato')} title={t('Microfono disattivato')}>🎙̸</span>}
        {p.isSpeaking && <span class="icona-parla" aria-label={t('Sta parlando')} title={t('Sta parlando')}>🔊</span>}
      </span>
    </div>
  );
}
