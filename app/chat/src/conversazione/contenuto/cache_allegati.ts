// Decrypted attachments as object URLs, one per message, kept for the rest of the run: a
// bubble that scrolls back or redraws shows them again without asking the core. A failed
// read is forgotten, so the next display asks again.
import { api } from '../../ponte';
import { daBase64 } from '../../ponte/base64';
import { ErroreRisposta } from '../../ponte/errore';
import { mimeSicuro } from './regole';

export interface Letto {
  dati: Uint8Array<ArrayBuffer>;
  mime: string;
  nome: string;
}

// The core's answer to `leggi_allegato`, checked.
export async function leggiByte(chat: string, id: string): Promise<Letto> {
  const r: unknown = await api.leggiAllegato(chat, id);
  const o = typeof r === 'object' && r !== null ? (r as Record<string, unknown>) : {};
  let dati: Uint8Array<ArrayBuffer>;
  try {
    if (typeof o.dati !== 'string') throw new Error();
    dati = daBase64(o.dati);
  } catch {
    throw new ErroreRisposta({ errore: 'Contenuto dell\'allegato non valido', stato: 0 });
  }
  return { dati, mime: typeof o.mime === 'string' ? o.mime : '', nome: typeof o.nome === 'string' ? o.nome : '' };
}

// A URL the page never navigates to: only media elements load it, under a media type.
export function urlDi(l: Letto): string {
  return URL.createObjectURL(new Blob([l.dati], { type: mimeSicuro(l.mime) }));
}

const cache = new Map<string, Promise<string>>();
const pronti = new Map<string, string>();

export function urlAllegato(chat: string, id: string): Promise<string> {
  const chiave = `${chat}\n${id}`;
  let p = cache.get(chiave);
  if (!p) {
    p = leggiByte(chat, id).then(urlDi);
    p.then(
      (url) => pronti.set(chiave, url),
      () => cache.delete(chiave),
    );
    cache.set(chiave, p);
  }
  return p;
}

// Already read: the URL at once, so a redrawn bubble shows no spinner.
export function urlPronto(chat: string, id: string): string | undefined {
  return pronti.get(`${chat}\n${id}`);
}
