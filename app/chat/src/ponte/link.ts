// Links leaving the page. Every http(s) link goes through the interface's guard, which
// refuses bad ones, opens the service's own domain directly and asks about the rest;
// mail and phone links go straight to the host.
export const EVENTO_LINK = 'orvena:link';

export type DettaglioLink = { url: string; host: string } | { errore: string };

export type ApriEsterno = (url: string) => void;

export function apriEsternoCon(invoca: ((c: string, a: Record<string, unknown>) => Promise<unknown>) | null): ApriEsterno {
  const apriBrowser = window.open.bind(window);
  return (url) => {
    if (invoca) invoca('apri_link', { url }).catch(() => {});
    else apriBrowser(url, '_blank', 'noopener');
  };
}

export function guardiaLink(testo: string, dominio: string, apri: ApriEsterno): void {
  let u: URL | null = null;
  try {
    u = new URL(testo);
  } catch {
    u = null;
  }
  let dettaglio: DettaglioLink;
  if (!u || (u.protocol !== 'http:' && u.protocol !== 'https:') || u.username || u.password) {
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
export function intercettaLink(
  invoca: (c: string, a: Record<string, unknown>) => Promise<unknown>,
  guardia: (url: string) => void,
): void {
  const consegna = (u: URL) => {
    if (u.protocol === 'http:' || u.protocol === 'https:') guardia(u.href);
    else invoca('apri_link', { url: u.href }).catch(() => {});
  };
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
