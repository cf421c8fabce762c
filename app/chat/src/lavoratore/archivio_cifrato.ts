// The core's archive files in IndexedDB, each encrypted with AES-256-GCM under the archive
// key, with the file name as associated data so a record only opens under its own name.
// A large file's record holds the list of its pieces (ids and SHA-256 of their clear
// bytes), each piece a record of its own under "pezzo:" and its id.
import { leggiManifesto, nuovoId, type Pezzo, scriviManifesto, sha256Hex, SOGLIA_PEZZI, tagli } from './pezzi';

export const NOME_DB = 'orvena-chat-web';
export const NEGOZIO = 'archivio';
export const NEGOZIO_CHIAVE = 'chiave';
const VOCE_CHIAVE = 'k';

const PEZZO = 'pezzo:';

const nomeInByte = (nome: string) => new TextEncoder().encode(nome);

interface Record_ {
  iv: Uint8Array<ArrayBuffer>;
  c: ArrayBuffer;
  pezzi?: 1;
}

// The pieces of each large file as last stored: a save writes only the pieces not there.
const manifesti = new Map<string, Pezzo[]>();

// Attachments are written once and read alone: they stay whole.
const aPezzi = (nome: string, dati: Uint8Array) => dati.length >= SOGLIA_PEZZI && !nome.startsWith('allegati/');

function attendi<T>(richiesta: IDBRequest<T>): Promise<T> {
  return new Promise((risolvi, rifiuta) => {
    richiesta.onsuccess = () => risolvi(richiesta.result);
    richiesta.onerror = () => rifiuta(richiesta.error);
  });
}

function conclusa(tx: IDBTransaction): Promise<void> {
  return new Promise((risolvi, rifiuta) => {
    tx.oncomplete = () => risolvi();
    tx.onerror = () => rifiuta(tx.error);
    tx.onabort = () => rifiuta(tx.error ?? new Error('transazione annullata'));
  });
}

// The key store exists only when the database was created without a key from outside.
export function apriDb(chiaveEsterna: boolean): Promise<IDBDatabase> {
  const apertura = indexedDB.open(NOME_DB, 1);
  apertura.onupgradeneeded = () => {
    const db = apertura.result;
    db.createObjectStore(NEGOZIO);
    if (!chiaveEsterna) db.createObjectStore(NEGOZIO_CHIAVE);
  };
  return attendi(apertura);
}

// The browser's own key: generated once, stored as a non-extractable key object.
export async function chiaveArchivio(db: IDBDatabase): Promise<CryptoKey> {
  const letta = await attendi(db.transaction(NEGOZIO_CHIAVE).objectStore(NEGOZIO_CHIAVE).get(VOCE_CHIAVE));
  if (letta) return letta as CryptoKey;
  const nuova = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
  const tx = db.transaction(NEGOZIO_CHIAVE, 'readwrite');
  tx.objectStore(NEGOZIO_CHIAVE).put(nuova, VOCE_CHIAVE);
  await conclusa(tx);
  return nuova;
}

async function decifra(chiave: CryptoKey, nome: string, record: unknown): Promise<Uint8Array<ArrayBuffer> | null> {
  const { iv, c } = (record ?? {}) as Partial<Record_>;
  if (!iv || !c) return null;
  try {
    return new Uint8Array(await crypto.subtle.decrypt({ name: 'AES-GCM', iv, additionalData: nomeInByte(nome) }, chiave, c));
  } catch {
    return null;  // altered, under another key or moved
  }
}

async function cifra(chiave: CryptoKey, nome: string, dati: Uint8Array<ArrayBuffer>): Promise<Record_> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  return { iv, c: await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: nomeInByte(nome) }, chiave, dati) };
}

// A stored file from its record: whole, or put together from its pieces, each checked
// against the list. Null when anything is missing, altered or out of place.
async function leggiRecord(db: IDBDatabase, chiave: CryptoKey, nome: string, record: unknown): Promise<Uint8Array<ArrayBuffer> | null> {
  const chiaro = await decifra(chiave, nome, record);
  if (!chiaro || (record as Partial<Record_>).pezzi !== 1) return chiaro;
  const pezzi = leggiManifesto(chiaro);
  if (!pezzi) return null;
  const negozio = db.transaction(NEGOZIO).objectStore(NEGOZIO);
  const letti = await Promise.all(pezzi.map((p) => attendi(negozio.get(PEZZO + p.id))));
  const file = new Uint8Array(pezzi.reduce((n, p) => n + p.n, 0));
  let pos = 0;
  for (const [i, p] of pezzi.entries()) {
    const dati = await decifra(chiave, PEZZO + p.id, letti[i]);
    if (!dati || dati.length !== p.n || (await sha256Hex(dati)) !== p.hash) return null;
    file.set(dati, pos);
    pos += p.n;
  }
  manifesti.set(nome, pezzi);
  return file;
}

export interface ArchivioLetto {
  file: [string, Uint8Array<ArrayBuffer>][];
  esterni: string[];  // left in storage: read when a call asks for them
  illeggibili: number;  // records that did not open under this key
}

// Every stored file that decrypts, in key order; altered or moved records are left out
// and counted. The files `pesante` picks are only named: their bytes are neither read nor
// decrypted.
export async function leggiArchivio(
  db: IDBDatabase,
  chiave: CryptoKey,
  pesante: (nome: string) => boolean = () => false,
): Promise<ArchivioLetto> {
  const negozio = db.transaction(NEGOZIO).objectStore(NEGOZIO);
  const nomi = (await attendi(negozio.getAllKeys())).filter((n): n is string => typeof n === 'string' && !n.startsWith(PEZZO));
  const esterni = nomi.filter(pesante);
  const daLeggere = nomi.filter((n) => !pesante(n));
  const lettura = db.transaction(NEGOZIO).objectStore(NEGOZIO);
  const record = await Promise.all(daLeggere.map((n) => attendi(lettura.get(n))));
  const file: [string, Uint8Array<ArrayBuffer>][] = [];
  let illeggibili = 0;
  for (let i = 0; i < daLeggere.length; i++) {
    const chiaro = await leggiRecord(db, chiave, daLeggere[i], record[i]);
    if (chiaro) file.push([daLeggere[i], chiaro]);
    else illeggibili++;
  }
  return { file, esterni, illeggibili };
}

// Every record goes: the explicit new start over an archive that could not be read.
export async function svuota(db: IDBDatabase): Promise<void> {
  const tx = db.transaction(NEGOZIO, 'readwrite');
  tx.objectStore(NEGOZIO).clear();
  await conclusa(tx);
  manifesti.clear();
}

// One stored file, decrypted; null when it is missing or does not open.
export async function leggiFile(db: IDBDatabase, chiave: CryptoKey, nome: string): Promise<Uint8Array<ArrayBuffer> | null> {
  const record = await attendi(db.transaction(NEGOZIO).objectStore(NEGOZIO).get(nome));
  return leggiRecord(db, chiave, nome, record);
}

// A large file as pieces: the records of the pieces not stored yet, the list, and the
// records of pieces no longer used.
async function inPezzi(chiave: CryptoKey, nome: string, dati: Uint8Array<ArrayBuffer>, scritture: [string, Record_ | null][]): Promise<Pezzo[]> {
  const vecchi = manifesti.get(nome) ?? [];
  const perHash = new Map(vecchi.map((p) => [p.hash, p]));
  const pezzi: Pezzo[] = [];
  let inizio = 0;
  for (const fine of tagli(dati)) {
    const parte = dati.subarray(inizio, fine);
    const hash = await sha256Hex(parte);
    let p = perHash.get(hash);
    if (!p) {
      p = { id: nuovoId(), hash, n: parte.length };
      perHash.set(hash, p);
      scritture.push([PEZZO + p.id, await cifra(chiave, PEZZO + p.id, parte)]);
    }
    pezzi.push(p);
    inizio = fine;
  }
  const usati = new Set(pezzi.map((p) => p.id));
  for (const p of vecchi) if (!usati.has(p.id)) scritture.push([PEZZO + p.id, null]);
  scritture.push([nome, { ...(await cifra(chiave, nome, scriviManifesto(pezzi))), pezzi: 1 }]);
  return pezzi;
}

// Encrypts every changed file first, then writes them all in one transaction, so the
// archive on disk moves from one call's state to the next as a whole.
export async function salvaCambiati(
  db: IDBDatabase,
  chiave: CryptoKey,
  cambiati: ReadonlyArray<readonly [string, Uint8Array<ArrayBuffer> | null]>,
): Promise<void> {
  if (cambiati.length === 0) return;
  const scritture: [string, Record_ | null][] = [];
  const nuovi = new Map<string, Pezzo[] | null>();
  for (const [nome, dati] of cambiati) {
    if (dati !== null && aPezzi(nome, dati)) {
      nuovi.set(nome, await inPezzi(chiave, nome, dati, scritture));
      continue;
    }
    // Whole from now on (or gone): its pieces go.
    for (const p of manifesti.get(nome) ?? []) scritture.push([PEZZO + p.id, null]);
    if (manifesti.has(nome)) nuovi.set(nome, null);
    scritture.push([nome, dati === null ? null : await cifra(chiave, nome, dati)]);
  }
  const tx = db.transaction(NEGOZIO, 'readwrite');
  const negozio = tx.objectStore(NEGOZIO);
  for (const [nome, record] of scritture) {
    if (record === null) negozio.delete(nome);
    else negozio.put(record, nome);
  }
  await conclusa(tx);
  for (const [nome, pezzi] of nuovi) {
    if (pezzi) manifesti.set(nome, pezzi);
    else manifesti.delete(nome);
  }
}
