// What the participants tell each other inside the room, readable only with the call's key:
// the display-name attribute `n` and the "oc-segnali" data signals. AES-GCM under
// SHA-256("orvena-chat/" + purpose + "|" + key), with a fresh 12-byte IV each time.
import { daBase64, inBase64 } from '../ponte/base64';

export const TOPIC_SEGNALI = 'oc-segnali';
const IV = 12;
const MINIMO_SEGNALE = 28;  // IV and GCM tag: anything shorter cannot be a signal

export type TipoSegnale = 'video?' | 'video-si' | 'video-no';
export interface Segnale {
  t: TipoSegnale;
  n: string;
}

const utf8 = new TextEncoder();

async function chiaveDi(scopo: 'nomi' | 'segnali', chiave: string): Promise<CryptoKey> {
  const materiale = await crypto.subtle.digest('SHA-256', utf8.encode(`orvena-chat/${scopo}|${chiave}`));
  return crypto.subtle.importKey('raw', materiale, 'AES-GCM', false, ['encrypt', 'decrypt']);
}

async function cifra(scopo: 'nomi' | 'segnali', chiave: string, testo: string): Promise<{ iv: Uint8Array<ArrayBuffer>; cifrato: Uint8Array<ArrayBuffer> }> {
  const iv = crypto.getRandomValues(new Uint8Array(IV));
  const cifrato = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, await chiaveDi(scopo, chiave), utf8.encode(testo));
  return { iv, cifrato: new Uint8Array(cifrato) };
}

async function decifra(scopo: 'nomi' | 'segnali', chiave: string, iv: Uint8Array<ArrayBuffer>, cifrato: Uint8Array<ArrayBuffer>): Promise<string> {
  const chiaro = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, await chiaveDi(scopo, chiave), cifrato);
  return new TextDecoder('utf-8', { fatal: true }).decode(chiaro);
}

// The name as an attribute: at most 64 characters, "Partecipante" when there is none.
export async function cifraNome(nome: string, chiave: string): Promise<string> {
  const testo = [...(nome.trim() || 'Partecipante')].slice(0, 64).join('');
  const { iv, cifrato } = await cifra('nomi', chiave, testo);
  return `${inBase64(iv)}.${inBase64(cifrato)}`;
}

// Undefined for anything that is not a name under this key.
export async function decifraNome(attributo: string | undefined, chiave: string): Promise<string | undefined> {
  if (!attributo || attributo.length > 512) return undefined;
  const [iv, cifrato, resto] = attributo.split('.');
  if (!iv || !cifrato || resto !== undefined) return undefined;
  try {
    const ivB = daBase64(iv);
    if (ivB.length !== IV) return undefined;
    const nome = [...(await decifra('nomi', chiave, ivB, daBase64(cifrato)))].slice(0, 64).join('');
    return nome.trim() ? nome : undefined;
  } catch {
    return undefined;
  }
}

export function nuovoNonce(): string {
  return inBase64(crypto.getRandomValues(new Uint8Array(16)));
}

export async function cifraSegnale(s: Segnale, chiave: string): Promise<Uint8Array<ArrayBuffer>> {
  const { iv, cifrato } = await cifra('segnali', chiave, JSON.stringify(s));
  const dati = new Uint8Array(IV + cifrato.length);
  dati.set(iv);
  dati.set(cifrato, IV);
  return dati;
}

const TIPI: readonly string[] = ['video?', 'video-si', 'video-no'];

// Undefined for a message that is too short, does not decrypt, or is not a signal.
export async function decifraSegnale(dati: Uint8Array, chiave: string): Promise<Segnale | undefined> {
  if (dati.length < MINIMO_SEGNALE || dati.length > 4096) return undefined;
  try {
    const o = JSON.parse(await decifra('segnali', chiave, dati.slice(0, IV), dati.slice(IV))) as Record<string, unknown>;
    if (typeof o?.t !== 'string' || !TIPI.includes(o.t) || typeof o.n !== 'string' || !o.n || o.n.length > 64) return undefined;
    return { t: o.t as TipoSegnale, n: o.n };
  } catch {
    return undefined;
  }
}
