// Large archive files (the account record, the search index) are stored in pieces cut where
// their content says, so that a save that changed a few bytes rewrites the pieces around
// them and not the whole file: an insertion moves the bytes after it, but the cuts after it
// fall on the same content again.
export const SOGLIA_PEZZI = 1024 * 1024;
const MINIMO = 64 * 1024;
const MASSIMO = 1024 * 1024;
// The top 18 bits of the rolling value depend on the last 32 bytes only; zero there once in
// 256 KiB on average.
const MASCHERA = 0xffffc000 | 0;

const TAVOLA = (() => {
  const t = new Int32Array(256);
  let x = 0x9e3779b9 | 0;
  for (let i = 0; i < 256; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    t[i] = x;
  }
  return t;
})();

// The end offset of every piece; the last is the file's length.
export function tagli(dati: Uint8Array): number[] {
  const fini: number[] = [];
  let inizio = 0;
  while (inizio < dati.length) {
    const limite = Math.min(dati.length, inizio + MASSIMO);
    let i = Math.min(limite, inizio + MINIMO);
    let h = 0;
    // The rolling value starts 32 bytes before the earliest cut, as a full window.
    for (let j = Math.max(inizio, i - 32); j < i; j++) h = ((h << 1) + TAVOLA[dati[j]]) | 0;
    for (; i < limite; i++) {
      h = ((h << 1) + TAVOLA[dati[i]]) | 0;
      if ((h & MASCHERA) === 0) {
        i++;
        break;
      }
    }
    fini.push(i);
    inizio = i;
  }
  return fini;
}

export async function sha256Hex(dati: Uint8Array<ArrayBuffer>): Promise<string> {
  const h = new Uint8Array(await crypto.subtle.digest('SHA-256', dati));
  let s = '';
  for (const b of h) s += b.toString(16).padStart(2, '0');
  return s;
}

// One piece of a file: its record id, the SHA-256 of its clear bytes and their length.
export interface Pezzo {
  id: string;
  hash: string;
  n: number;
}

export function nuovoId(): string {
  const b = crypto.getRandomValues(new Uint8Array(16));
  let s = '';
  for (const x of b) s += x.toString(16).padStart(2, '0');
  return s;
}

// The list of pieces as stored (encrypted) in the file's own record; null when malformed.
export function leggiManifesto(testo: Uint8Array): Pezzo[] | null {
  let v: unknown;
  try {
    v = JSON.parse(new TextDecoder().decode(testo));
  } catch {
    return null;
  }
  if (!Array.isArray(v)) return null;
  const pezzi: Pezzo[] = [];
  for (const x of v) {
    if (!Array.isArray(x) || x.length !== 3) return null;
    const [id, hash, n] = x as unknown[];
    if (typeof id !== 'string' || !/^[0-9a-f]{32}$/.test(id)) return null;
    if (typeof hash !== 'string' || !/^[0-9a-f]{64}$/.test(hash)) return null;
    if (typeof n !== 'number' || !Number.isInteger(n) || n <= 0 || n > MASSIMO) return null;
    pezzi.push({ id, hash, n });
  }
  return pezzi;
}

export function scriviManifesto(pezzi: readonly Pezzo[]): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(JSON.stringify(pezzi.map((p) => [p.id, p.hash, p.n])));
}
