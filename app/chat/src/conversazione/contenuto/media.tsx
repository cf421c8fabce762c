// What the media pieces of a bubble share: seeing whether the bubble is on screen, the one
// player that may sound at a time, the full-window viewer, and the line icons.
import type { ComponentChildren, RefObject } from 'preact';
import { createPortal } from 'preact/compat';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { diagnostica } from '../../shell/impostazioni';

// Whether the element is (or was, with `unaVolta`) within the scrolling view.
export function useSulloSchermo(ref: RefObject<Element>, unaVolta = false): boolean {
  const [visto, imposta] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    if (typeof IntersectionObserver === 'undefined') {
      imposta(true);
      return;
    }
    const o = new IntersectionObserver((voci) => {
      const dentro = voci.some((v) => v.isIntersecting);
      imposta(dentro);
      if (dentro && unaVolta) o.disconnect();
    });
    o.observe(el);
    return () => o.disconnect();
  }, [unaVolta]);
  return visto;
}

// Starting a voice, video or video-message playback pauses the one playing before.
let inRiproduzione: HTMLMediaElement | null = null;

export function suonaSolo(el: HTMLMediaElement): void {
  if (inRiproduzione && inRiproduzione !== el && !inRiproduzione.paused) inRiproduzione.pause();
  inRiproduzione = el;
}

const EVENTI_MEDIA = [
  'loadstart', 'loadedmetadata', 'canplay', 'play', 'playing', 'pause', 'waiting', 'stalled', 'seeked', 'ended',
  'ratechange', 'error',
] as const;

// Each event of a player goes to the diagnostic log: its kind, position and state, no content.
export function registraEventi(el: HTMLMediaElement, chi: string): () => void {
  const gestore = (e: Event) => {
    const pos = Number.isFinite(el.currentTime) ? el.currentTime.toFixed(1) : '?';
    const errore = e.type === 'error' && el.error ? ` codice ${el.error.code}` : '';
    diagnostica(`${chi}: ${e.type} ${pos}s x${el.playbackRate} stato ${el.readyState}${errore}`);
  };
  for (const n of EVENTI_MEDIA) el.addEventListener(n, gestore);
  return () => {
    for (const n of EVENTI_MEDIA) el.removeEventListener(n, gestore);
  };
}

// The photo and video viewer: the whole window, closed by a click or Escape (the shell's
// Escape clicks the cover; alone on a page, the viewer listens itself).
export function Visore({ chiudi, etichetta, children }: { chiudi: () => void; etichetta: string; children: ComponentChildren }) {
  const ref = useRef<HTMLDivElement>(null);
  // Listening from the moment it shows: an Escape pressed right away closes it too.
  useLayoutEffect(() => {
    const prima = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    ref.current?.focus();
    const tasto = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      e.preventDefault();
      chiudi();
    };
    window.addEventListener('keydown', tasto);
    return () => {
      window.removeEventListener('keydown', tasto);
      if (prima?.isConnected) prima.focus();
    };
  }, []);
  return createPortal(
    <div ref={ref} class="copertura visore" role="dialog" aria-modal="true" aria-label={etichetta} tabIndex={-1} onClick={chiudi}>
      {children}
    </div>,
    document.body,
  );
}

export function VisoreFoto({ url, chiudi }: { url: string; chiudi: () => void }) {
  return (
    <Visore chiudi={chiudi} etichetta={t('Foto')}>
      <img src={url} alt="" />
    </Visore>
  );
}

// A click on the video works its controls; one beside it closes.
export function VisoreVideo({ url, chiudi }: { url: string; chiudi: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = video.current;
    if (!el) return;
    const via = registraEventi(el, 'video');
    const suona = () => suonaSolo(el);
    el.addEventListener('play', suona);
    return () => {
      via();
      el.removeEventListener('play', suona);
      el.pause();
    };
  }, []);
  return (
    <Visore chiudi={chiudi} etichetta={t('Video')}>
      <video ref={video} src={url} controls autoPlay playsInline onClick={(e) => e.stopPropagation()} />
    </Visore>
  );
}

const ICONE = {
  file: 'M7 3h7l5 5v13H7zM14 3v5h5',
  camera: 'M3 7h12v10H3zM15 10l6-3v10l-6-3',
  play: 'M8 5l11 7l-11 7z',
  pausa: 'M8 5v14M16 5v14',
  microfono: 'M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3M5 11a7 7 0 0 0 14 0M12 18v3',
  timer: 'M12 4a8 8 0 1 0 0 16a8 8 0 1 0 0-16M12 8v4l3 2M10 2h4',
  pin: 'M12 21s-6-5.5-6-11a6 6 0 0 1 12 0c0 5.5-6 11-6 11M12 8a2 2 0 1 0 0 4a2 2 0 1 0 0-4',
  spunta: 'M5 13l4 4l10-10',
} as const;

export function Icona({ nome, classe }: { nome: keyof typeof ICONE; classe?: string }) {
  return (
    <svg class={classe ? `icona ${classe}` : 'icona'} viewBox="0 0 24 24" aria-hidden="true">
      <path d={ICONE[nome]} />
    </svg>
  );
}
