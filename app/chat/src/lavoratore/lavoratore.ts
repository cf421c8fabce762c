// The core worker: loads the verified core module, restores the encrypted archive, and
// answers one request at a time, saving what each call changed before replying.
import { apriDb, chiaveArchivio, leggiArchivio, salvaCambiati } from './archivio_cifrato';

interface ModuloNucleo {
  default(opzioni: { module_or_path: ArrayBuffer; trasporto: typeof trasporto_xhr }): Promise<void>;
  archivio_importa(nome: string, dati: Uint8Array): void;
  archivio_cambiati(): [string, Uint8Array<ArrayBuffer> | null][];
  NucleoWeb: new (server: string) => { chiama(metodo: string, args: string): string };
}

interface Richiesta {
  id: number;
  tipo?: string;
  server?: string;
  glue?: string;
  bytes?: ArrayBuffer;
  chiave?: CryptoKey | null;
  metodo?: string;
  args?: unknown[];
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
  for (const [nome, dati] of await leggiArchivio(db, chiave)) {
    try {
      caricato.archivio_importa(nome, dati);
    } catch {
      // refused by the core: counts as altered
    }
  }
  nucleo = new caricato.NucleoWeb(String(m.server));
  return nucleo.chiama('stato', '[]');
}

function chiamata(m: Richiesta): string {
  if (!nucleo) throw new Error('nucleo non avviato');
  return nucleo.chiama(String(m.metodo), JSON.stringify(m.args ?? []));
}

async function salva(): Promise<void> {
  if (!modulo || !db || !chiave) return;
  for (const [nome, dati] of modulo.archivio_cambiati()) inSospeso.set(nome, dati);
  await salvaCambiati(db, chiave, [...inSospeso]);
  inSospeso.clear();
}

function testoErrore(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

async function passo(m: Richiesta): Promise<void> {
  let r: string;
  try {
    r = m.tipo === 'avvia' ? await avvia(m) : chiamata(m);
    await salva();
  } catch (e) {
    r = JSON.stringify({ errore: testoErrore(e), stato: 0 });
  }
  postMessage({ id: m.id, r });
}

self.onmessage = (e: MessageEvent<Richiesta>) => {
  const m = e.data;
  coda = coda.then(() => passo(m));
};
