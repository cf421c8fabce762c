// The core's archive files in IndexedDB, each encrypted with AES-256-GCM under the archive
// key, with the file name as associated data so a record only opens under its own name.
export const NOME_DB = 'orvena-chat-web';
export const NEGOZIO = 'archivio';
export const NEGOZIO_CHIAVE = 'chiave';
const VOCE_CHIAVE = 'k';

const nomeInByte = (nome: string) => new TextEncoder().encode(nome);

interface Record_ {
  iv: Uint8Array<ArrayBuffer>;
  c: ArrayBuffer;
}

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
  const nomi = (await attendi(negozio.getAllKeys())).filter((n): n is string => typeof n === 'string');
  const esterni = nomi.filter(pesante);
  const daLeggere = nomi.filter((n) => !pesante(n));
  const lettura = db.transaction(NEGOZIO).objectStore(NEGOZIO);
  const record = await Promise.all(daLeggere.map((n) => attendi(lettura.get(n))));
  const file: [string, Uint8Array<ArrayBuffer>][] = [];
  let illeggibili = 0;
  for (let i = 0; i < daLeggere.length; i++) {
    const chiaro = await decifra(chiave, daLeggere[i], record[i]);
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
}

// One stored file, decrypted; null when it is missing or does not open.
export async function leggiFile(db: IDBDatabase, chiave: CryptoKey, nome: string): Promise<Uint8Array<ArrayBuffer> | null> {
  const record = await attendi(db.transaction(NEGOZIO).objectStore(NEGOZIO).get(nome));
  return decifra(chiave, nome, record);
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
  for (const [nome, dati] of cambiati) {
    if (dati === null) {
      scritture.push([nome, null]);
      continue;
    }
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const c = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: nomeInByte(nome) }, chiave, dati);
    scritture.push([nome, { iv, c }]);
  }
  const tx = db.transaction(NEGOZIO, 'readwrite');
  const negozio = tx.objectStore(NEGOZIO);
  for (const [nome, record] of scritture) {
    if (record === null) negozio.delete(nome);
    else negozio.put(record, nome);
  }
  await conclusa(tx);
}
