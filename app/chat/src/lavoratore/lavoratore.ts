// The core worker: loads the verified core module, restores the encrypted archive, and
// answers one request at a time, saving what each call changed before replying.
import { apriDb, chiaveArchivio, leggiArchivio, leggiFile, salvaCambiati, svuota } from './archivio_cifrato';
import { conNonSalvato } from './non_salvato';

interface ModuloNucleo {
  default(opzioni: { module_or_path: ArrayBuffer; trasporto: typeof trasporto_xhr }): Promise<void>;
  archivio_importa(nome: string, dati: Uint8Array): void;
  archivio_importa_esterno(nome: string): void;
  archivio_alleggerisci(): void;
  archivio_cambiati_viste(): { file: [string, Uint8Array<ArrayBuffer> | null][]; libera(): void };
  NucleoWeb: new (server: string) => { chiama(metodo: string, args: string, dati?: Uint8Array): string };
}

const ARCHIVIO_ILLEGGIBILE = "L'archivio di questo computer non si può leggere.";

// Attachments' clear copies: named at start, read from storage only when a call needs one.
const ALLEGATO = /^allegati\/[0-9a-f]{32}$/;
// A call may need a few stored files in turn (a forward reads one); more means a fault.
const MAX_FILE_PER_CHIAMATA = 4;

interface Richiesta {
  id: number;
  tipo?: string;
  server?: string;
  glue?: string;
  bytes?: ArrayBuffer;
  chiave?: CryptoKey | null;
  metodo?: string;
  args?: unknown[];
  dati?: ArrayBuffer;  // a file handed beside the arguments (transferred, not copied)
}

let modulo: ModuloNucleo | undefined;
let nucleo: InstanceType<ModuloNucleo['NucleoWeb']> | undefined;
let db: IDBDatabase | undefined;
let chiave: CryptoKey | undefined;
let coda: Promise<void> = Promise.resolve();
// Files of a save that did not reach storage: written with the next save, so a passing
// storage failure loses nothing the core already considers saved.
const inSospeso = new Map<string, Uint8Array<ArrayBuffer> | null>();

// The core's blocking HTTP requests: synchronous XMLHttpRequest, allowed in workers.
// {metodo, url, intestazioni, corpo} -> {stato, corpo}, or null when no answer came.
function trasporto_xhr(r: { metodo: string; url: string; intestazioni: [string, string][]; corpo: Uint8Array<ArrayBuffer> | null }) {
  try {
    const xhr = new XMLHttpRequest();
    xhr.open(r.metodo, r.url, false);
    xhr.responseType = 'arraybuffer';
    for (const [nome, valore] of r.intestazioni) xhr.setRequestHeader(nome, valore);
    xhr.send(r.corpo);
    if (!xhr.status) return null;
    return { stato: xhr.status, corpo: new Uint8Array((xhr.response as ArrayBuffer | null) ?? new ArrayBuffer(0)) };
  } catch {
    return null;
  }
}

async function caricaModulo(glue: string): Promise<ModuloNucleo> {
  const url = URL.createObjectURL(new Blob([glue], { type: 'text/javascript' }));
  try {
    return (await import(/* @vite-ignore */ url)) as ModuloNucleo;
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function avvia(m: Richiesta): Promise<string> {
  const caricato = await caricaModulo(String(m.glue));
  await caricato.default({ module_or_path: m.bytes as ArrayBuffer, trasporto: trasporto_xhr });
  modulo = caricato;
  const esterna = m.chiave ?? null;
  db = await apriDb(esterna !== null);
  chiave = esterna ?? (await chiaveArchivio(db));
  const { file, esterni, illeggibili } = await leggiArchivio(db, chiave, (nome) => ALLEGATO.test(nome));
  // Records that do not open are never taken for a first start (which would overwrite
  // them): the page says so and the user chooses to start over.
  if (illeggibili > 0) {
    for (const [, dati] of file) dati.fill(0);
    return JSON.stringify({ errore: ARCHIVIO_ILLEGGIBILE, stato: 0, illeggibili });
  }
  for (const [nome, dati] of file) {
    try {
      caricato.archivio_importa(nome, dati);
    } catch {
      // refused by the core: counts as altered
    }
  }
  for (const nome of esterni) caricato.archivio_importa_esterno(nome);
  nucleo = new caricato.NucleoWeb(String(m.server));
  return nucleo.chiama('stato', '[]');
}

// The file a failed call asks to have loaded, if that is why it failed.
function daCaricare(r: string): string | null {
  if (!r.startsWith('{"errore"') || !r.includes('"carica"')) return null;
  try {
    const v = JSON.parse(r);
    return typeof v.carica === 'string' && ALLEGATO.test(v.carica) ? v.carica : null;
  } catch {
    return null;
  }
}

async function chiamata(m: Richiesta): Promise<string> {
  if (!nucleo || !modulo || !db || !chiave) throw new Error('nucleo non avviato');
  const args = JSON.stringify(m.args ?? []);
  const dati = m.dati ? new Uint8Array(m.dati) : undefined;
  for (let caricati = 0; ; caricati++) {
    const r = nucleo.chiama(String(m.metodo), args, dati);
    const nome = daCaricare(r);
    if (nome === null || caricati === MAX_FILE_PER_CHIAMATA) return r;
    // A stored file the call needs: read it, hand it over, and make the call again.
    const letto = inSospeso.get(nome) ?? (await leggiFile(db, chiave, nome));
    if (!letto) return r;
    modulo.archivio_importa(nome, letto);
  }
}

async function salva(): Promise<void> {
  if (!modulo || !db || !chiave) return;
  // Views into the module's memory, not copies: nothing runs in the module until they are
  // stored or, when storing fails, copied aside for the next save.
  const { file, libera } = modulo.archivio_cambiati_viste();
  try {
    const tutti = new Map(inSospeso);
    for (const [nome, dati] of file) tutti.set(nome, dati);
    try {
      await salvaCambiati(db, chiave, [...tutti]);
    } catch (e) {
      for (const [nome, dati] of file) inSospeso.set(nome, dati ? dati.slice() : null);
      throw e;
    }
    inSospeso.clear();
  } finally {
    libera();
  }
  // Stored now: the clear copies of attachments need not stay in the module's memory.
  modulo.archivio_alleggerisci();
}

function testoErrore(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

async function passo(m: Richiesta): Promise<void> {
  let r: string;
  try {
    if (m.tipo === 'svuota') {
      if (!db) throw new Error('archivio non aperto');
      await svuota(db);
      postMessage({ id: m.id, r: '{"ok":true}' });
      return;
    }
    r = m.tipo === 'avvia' ? await avvia(m) : m.tipo === 'salva' ? '{"ok":true}' : await chiamata(m);
    m.dati = undefined;  // a file handed with the call is in the module now
  } catch (e) {
    postMessage({ id: m.id, r: JSON.stringify({ errore: testoErrore(e), stato: 0 }) });
    return;
  }
  // The call took effect: a failed save does not turn it into an error (the page would
  // send again); it is answered with a mark, and what was not stored waits for the next.
  try {
    await salva();
  } catch {
    r = conNonSalvato(r);
  }
  postMessage({ id: m.id, r });
}

self.onmessage = (e: MessageEvent<Richiesta>) => {
  const m = e.data;
  coda = coda.then(() => passo(m));
};
