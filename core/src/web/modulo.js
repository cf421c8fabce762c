// Appended to the Emscripten loader: the core's ES module interface.
//   await inizializza({ module_or_path, trasporto })   default export; once, before anything else
//     module_or_path: the module's WebAssembly bytes
//     trasporto: the synchronous request function the core sends through,
//       {metodo, url, intestazioni, corpo} -> {stato, corpo} or null when not completed;
//       without it the core has no connection
//   new NucleoWeb(server).chiama(metodo, args, dati?) -> JSON text; `dati` (Uint8Array) is
//     a file handed beside the JSON instead of as Base64 inside it
//   archivio_importa(nome, bytes), archivio_cambiati() -> [[nome, Uint8Array | null], ...]
//   archivio_importa_esterno(nome): a stored file whose bytes stay with the host until a
//     call answers `carica` with its name; archivio_alleggerisci(): attachments' clear
//     copies leave the module's memory after they were saved

let modulo = null;
const codifica = new TextEncoder();
const decodifica = new TextDecoder();

export default async function inizializza({ module_or_path, trasporto } = {}) {
  if (modulo) return;
  if (!(module_or_path instanceof ArrayBuffer || ArrayBuffer.isView(module_or_path)))
    throw new TypeError('module_or_path: servono i byte del modulo WebAssembly');
  modulo = await creaModuloNucleo({ wasmBinary: module_or_path, trasporto });
}

function richiesto() {
  if (!modulo) throw 'modulo del nucleo non inizializzato';
  return modulo;
}

// Copies bytes into the module's memory for the length of one call.
function conBytes(m, bytes, f) {
  const p = m._malloc(bytes.length || 1);
  m.HEAPU8.set(bytes, p);
  try {
    return f(p, bytes.length);
  } finally {
    m._free(p);
  }
}

// Takes a length-prefixed block returned by the module and frees it.
function blocco(m, p) {
  if (!p) throw 'memoria esaurita';
  try {
    const view = new DataView(m.HEAPU8.buffer, p, 4);
    const length = view.getUint32(0, true);
    return m.HEAPU8.slice(p + 4, p + 4 + length);
  } finally {
    m._memoria_libera(p);
  }
}

export class NucleoWeb {
  #handle;

  constructor(server) {
    const m = richiesto();
    const handle = conBytes(m, codifica.encode(String(server)), (p, n) => m._nucleo_crea(p, n));
    if (!handle) throw decodifica.decode(blocco(m, m._nucleo_errore_creazione()));
    this.#handle = handle;
  }

  chiama(metodo, args, dati) {
    const m = richiesto();
    if (dati instanceof Uint8Array) {
      const p = m._nucleo_prepara_binario(this.#handle, dati.length);
      if (!p) throw 'memoria esaurita';
      m.HEAPU8.set(dati, p);
    }
    const answer = conBytes(m, codifica.encode(String(metodo)), (pm, nm) =>
      conBytes(m, codifica.encode(String(args)), (pa, na) => m._nucleo_chiama(this.#handle, pm, nm, pa, na)),
    );
    return decodifica.decode(blocco(m, answer));
  }
}

export function archivio_importa(nome, bytes) {
  const m = richiesto();
  conBytes(m, codifica.encode(String(nome)), (pn, nn) =>
    conBytes(m, bytes, (pd, nd) => m._archivio_importa_file(pn, nn, pd, nd)),
  );
}

export function archivio_importa_esterno(nome) {
  const m = richiesto();
  conBytes(m, codifica.encode(String(nome)), (p, n) => m._archivio_importa_esterno(p, n));
}

export function archivio_alleggerisci() {
  richiesto()._archivio_alleggerisci();
}

// The changed files as views into the module's memory, valid until `libera()`, which the
// caller must call before the module runs again; nothing is copied.
export function archivio_cambiati_viste() {
  const m = richiesto();
  const p = m._archivio_cambiati_file();
  if (!p) throw 'memoria esaurita';
  const data = m.HEAPU8;
  const view = new DataView(data.buffer, p + 4);
  let at = 0;
  const u32 = () => {
    const v = view.getUint32(at, true);
    at += 4;
    return v;
  };
  const file = [];
  for (let count = u32(); count > 0; count--) {
    const nameLength = u32();
    const nome = decodifica.decode(data.subarray(p + 4 + at, p + 4 + at + nameLength));
    at += nameLength;
    const present = data[p + 4 + at++] === 1;
    const length = u32();
    file.push([nome, present ? data.subarray(p + 4 + at, p + 4 + at + length) : null]);
    at += length;
  }
  let libero = false;
  return {
    file,
    libera() {
      if (!libero) m._memoria_libera(p);
      libero = true;
    },
  };
}

// The same, copied out of the module's memory.
export function archivio_cambiati() {
  const { file, libera } = archivio_cambiati_viste();
  try {
    return file.map(([nome, dati]) => [nome, dati ? dati.slice() : null]);
  } finally {
    libera();
  }
}
