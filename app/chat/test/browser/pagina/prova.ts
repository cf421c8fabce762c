// Test page: the shipped bridge, reachable from the test driver, plus tools to look into
// and tamper with the worker's IndexedDB records.
import * as ponte from '../../../src/ponte';
import { NEGOZIO, NOME_DB } from '../../../src/lavoratore/archivio_cifrato';
import { eventi as eventiNuove, montaNuove } from './monta_nuove';
import { strumentiContenuto } from './monta_contenuto';

function attendi<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((ok, ko) => {
    r.onsuccess = () => ok(r.result);
    r.onerror = () => ko(r.error);
  });
}

async function conDb<T>(f: (db: IDBDatabase) => Promise<T>): Promise<T> {
  const db = await attendi(indexedDB.open(NOME_DB));
  try {
    return await f(db);
  } finally {
    db.close();
  }
}

async function scrivi(db: IDBDatabase, nome: string, valore: unknown) {
  const tx = db.transaction(NEGOZIO, 'readwrite');
  tx.objectStore(NEGOZIO).put(valore, nome);
  await new Promise((ok, ko) => {
    tx.oncomplete = ok;
    tx.onerror = () => ko(tx.error);
  });
}

// Writes records as the worker would, under a raw key given in base64.
async function seminaByte(chiaveB64: string, file: Record<string, Uint8Array<ArrayBuffer>>) {
  const raw = Uint8Array.from(atob(chiaveB64), (c) => c.charCodeAt(0));
  const k = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
  await conDb(async (db) => {
    for (const [nome, dati] of Object.entries(file)) {
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const c = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(nome) }, k, dati);
      await scrivi(db, nome, { iv, c });
    }
  });
}

const strumenti = {
  async infoDb() {
    return conDb(async (db) => {
      const negozi = [...db.objectStoreNames];
      const nomi = (await attendi(db.transaction(NEGOZIO).objectStore(NEGOZIO).getAllKeys())) as string[];
      let chiave = null;
      if (negozi.includes('chiave')) {
        const k = (await attendi(db.transaction('chiave').objectStore('chiave').get('k'))) as CryptoKey;
        chiave = { extractable: k.extractable, algoritmo: k.algorithm, usi: [...k.usages].sort() };
      }
      return { negozi, nomi, chiave };
    });
  },
  async semina(chiaveB64: string, file: Record<string, string>) {
    const byte = Object.fromEntries(Object.entries(file).map(([n, testo]) => [n, new TextEncoder().encode(testo)]));
    await seminaByte(chiaveB64, byte);
  },
  // Files given as base64, such as a folder written by orvena-nucleo.
  async seminaBase64(chiaveB64: string, file: Record<string, string>) {
    const byte = Object.fromEntries(Object.entries(file).map(([n, b64]) => [n, Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]));
    await seminaByte(chiaveB64, byte);
  },
  // `quanti` stored attachments of `byte` random bytes each, as the worker would keep them.
  async seminaAllegati(chiaveB64: string, quanti: number, byte: number) {
    for (let i = 0; i < quanti; i++) {
      const dati = new Uint8Array(byte);
      for (let j = 0; j < byte; j += 65536) crypto.getRandomValues(dati.subarray(j, Math.min(byte, j + 65536)));
      const nome = `allegati/${i.toString(16).padStart(32, '0')}`;
      await seminaByte(chiaveB64, { [nome]: dati });
    }
  },
  async alteraByte(nome: string) {
    await conDb(async (db) => {
      const r = (await attendi(db.transaction(NEGOZIO).objectStore(NEGOZIO).get(nome))) as { iv: Uint8Array; c: ArrayBuffer };
      const c = new Uint8Array(r.c.slice(0));
      c[0] ^= 1;
      await scrivi(db, nome, { iv: r.iv, c: c.buffer });
    });
  },
  async copia(da: string, a: string) {
    await conDb(async (db) => {
      await scrivi(db, a, await attendi(db.transaction(NEGOZIO).objectStore(NEGOZIO).get(da)));
    });
  },
  // Posts requests to the worker without waiting in between.
  chiamaInsieme(richieste: { metodo: string; a: unknown[] }[]) {
    const arrivi: number[] = [];
    return Promise.all(
      richieste.map((r, i) =>
        ponte.chatWeb.chiama(r).then((x) => {
          arrivi.push(i);
          return x.r;
        }),
      ),
    ).then((risposte) => ({ risposte, arrivi }));
  },
};

Object.assign(window, { prova: { ponte, strumenti, montaNuove, eventiNuove, contenuto: strumentiContenuto } });
document.title = 'pronta';
