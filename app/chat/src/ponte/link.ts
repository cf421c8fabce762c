// Links leaving the page. Every link goes through the interface's guard, which refuses bad
// ones, opens the service's own domain directly and asks about the rest: web pages, and
// mail and phone links too (rebuilt first from the parts they may carry).
export const EVENTO_LINK = 'orvena:link';
// The desktop host hands over here what a frame or a pop-up tried to open.
export const EVENTO_LINK_OSPITE = 'orvena-nativo:link';

export type DettaglioLink = { url: string; host: string } | { errore: string };

export type ApriEsterno = (url: string) => void;

export function apriEsternoCon(invoca: ((c: string, a: Record<string, unknown>) => Promise<unknown>) | null): ApriEsterno {
  const apriBrowser = window.open.bind(window);
  return (url) => {
    if (invoca) invoca('apri_link', { url }).catch(() => {});
    else apriBrowser(url, '_blank', 'noopener');
  };
}

// A mail link with only its address, subject and body; a phone link with only "+" and
// digits. null when nothing usable is left.
export function ricostruito(u: URL): { url: string; host: string } | null {
  if (u.protocol === 'tel:') {
    const numero = decodeURIComponent(u.pathname).replace(/[\s().-]/g, '');
    return /^\+?\d{3,20}$/.test(numero) ? { url: `tel:${numero}`, host: numero } : null;
  }
  let indirizzo: string;
  try {
    indirizzo = decodeURIComponent(u.pathname);
  } catch {
    return null;
  }
  if (!/^[^\s@,;:<>()\[\]\\"]+@[^\s@,;:<>()\[\]\\"]+$/.test(indirizzo)) return null;
  const parti = new URLSearchParams();
  for (const chiave of ['subject', 'body']) {
    const valore = [...u.searchParams].find(([k]) => k.toLowerCase() === chiave)?.[1];
    if (valore) parti.set(chiave, valore);
  }
  const query = parti.toString().replace(/\+/g, '%20');
  return { url: `mailto:${encodeURIComponent(indirizzo).replace('%40', '@')}${query ? `?${query}` : ''}`, host: indirizzo };
}

export function guardiaLink(testo: string, dominio: string, apri: ApriEsterno): void {
  let u: URL | null = null;
  try {
    u = new URL(testo);
  } catch {
    u = null;
  }
  let dettaglio: DettaglioLink;
  if (u && (u.protocol === 'mailto:' || u.protocol === 'tel:')) {
    dettaglio = ricostruito(u) ?? { errore: 'Questo link non si può aprire.' };
  } else if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:') || u.username || u.password) {
    dettaglio = { errore: 'Questo link non si può aprire.' };
  } else {
    const host = u.hostname.toLowerCase();
    const d = dominio.toLowerCase();
    if (d && (host === d || host.endsWith(`.${d}`))) {
      apri(u.href);
      return;
    }
    dettaglio = { url: u.href, host };
  }
  window.dispatchEvent(new CustomEvent<DettaglioLink>(EVENTO_LINK, { detail: dettaglio }));
}

const SCHEMI_OSPITE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

// Which links leave the window: null for those the page keeps.
export function linkGestito(testo: string, target: string, base: string, origine: string): URL | null {
  let u: URL;
  try {
    u = new URL(testo, base);
  } catch {
    return null;
  }
  if (!SCHEMI_OSPITE.has(u.protocol)) return null;
  const web = u.protocol === 'http:' || u.protocol === 'https:';
  if (web && u.origin === origine && target.toLowerCase() !== '_blank') return null;
  return u;
}

// Desktop only: anchors and window.open stop at the guard instead of navigating.
export function intercettaLink(guardia: (url: string) => void): void {
  const consegna = (u: URL) => guardia(u.href);
  const gestito = (testo: string, target: string) =>
    linkGestito(testo, target, document.baseURI, location.origin);

  document.addEventListener(
    'click',
    (e) => {
      const a = (e.target as Element | null)?.closest?.('a[href]');
      if (!a) return;
      const u = gestito(a.getAttribute('href') ?? '', a.getAttribute('target') ?? '');
      if (!u) return;
      e.preventDefault();
      consegna(u);
    },
    true,
  );

  // Navigations and pop-ups of frames, stopped by the host, come to the guard too.
  document.addEventListener(EVENTO_LINK_OSPITE, (e) => {
    const u = gestito(String((e as CustomEvent).detail ?? ''), '_blank');
    if (u) consegna(u);
  });

  const originale = window.open.bind(window);
  window.open = (url?: string | URL, target?: string, caratteristiche?: string) => {
    const testo = url === undefined ? '' : String(url);
    // Without a target window.open opens a new browsing context.
    const u = testo ? gestito(testo, target ?? '_blank') : null;
    if (u) {
      consegna(u);
      return null;
    }
    return originale(url, target, caratteristiche);
  };
}
