// What the page tests run against: the built page (and the test page) on a static server
// on 127.0.0.1, a real orvena-server, and Debian's Chromium driven by playwright-core.
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import QRCode from 'qrcode';
import { avviaOrvenaServer } from '../../../../server/test/processo_server.mjs';

export { avviaOrvenaServer };

const qui = dirname(fileURLToPath(import.meta.url));
export const radice = join(qui, '..', '..', '..', '..');
export const cartellaPagina = join(radice, 'app', 'chat', 'www-desktop');
export const cartellaProva = join(radice, 'build', 'pagina', 'prova');

const TIPI = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.json': 'application/json',
};

// Serves the first folder holding the asked file; `sostituiti` overrides single files.
// index.html names `chat.origine` (default: this server) as the chat server, and
// `chat.riunioni` (default: none) as the meeting server.
export function servitoreStatico(cartelle = [cartellaProva, cartellaPagina]) {
  const sostituiti = new Map();
  const chat = { origine: null, riunioni: '' };
  const server = createServer((req, res) => {
    const percorso = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
    let corpo = sostituiti.get(percorso);
    for (const c of cartelle) {
      if (corpo !== undefined || percorso.startsWith('..')) break;
      try {
        corpo = readFileSync(join(c, percorso));
      } catch {
        corpo = undefined;
      }
    }
    if (corpo === undefined) {
      res.writeHead(404).end();
      return;
    }
    if (percorso === 'index.html')
      corpo = corpo
        .toString('utf8')
        .replaceAll('__ORVENA_SERVER__', chat.origine ?? `http://127.0.0.1:${server.address().port}`)
        .replaceAll('__ORVENA_RIUNIONI__', chat.riunioni)
        .replaceAll('__ORVENA_SOCIAL__', '');
    res.writeHead(200, { 'content-type': TIPI[extname(percorso)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    res.end(corpo);
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({
        origine: `http://127.0.0.1:${server.address().port}`,
        sostituiti,
        chat,
        chiudi: () => new Promise((c) => server.close(c)),
      }),
    ),
  );
}

// `altri`: further switches, such as a fake camera.
export function avviaChromium(altri = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...altri,
    ],
  });
}

// A camera that films `testo` as a QR code: a Y4M file for Chromium's fake capture device.
export function videoConQr(file, testo) {
  const L = 640;
  const A = 480;
  const { size, data } = QRCode.create(testo, { errorCorrectionLevel: 'M' }).modules;
  const cella = Math.floor((A - 40) / (size + 8));
  const x0 = Math.floor((L - cella * size) / 2);
  const y0 = Math.floor((A - cella * size) / 2);
  const luma = Buffer.alloc(L * A, 235);
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++)
      if (data[y * size + x])
        for (let dy = 0; dy < cella; dy++) luma.fill(16, (y0 + y * cella + dy) * L + x0 + x * cella, (y0 + y * cella + dy) * L + x0 + (x + 1) * cella);
  const croma = Buffer.alloc((L / 2) * (A / 2) * 2, 128);
  writeFileSync(file, Buffer.concat([Buffer.from(`YUV4MPEG2 W${L} H${A} F30:1 Ip A1:1 C420jpeg\nFRAME\n`), luma, croma]));
}

// Counts workers the page starts, and (with `ospite`) offers a fake desktop host whose
// commands the test answers.
export async function nuovaPagina(contesto, { ospite } = {}) {
  const pagina = await contesto.newPage();
  pagina.on('pageerror', (e) => console.error('pagina:', e.message));
  await pagina.addInitScript(() => {
    const W = window.Worker;
    window.__lavoratori = 0;
    window.Worker = class extends W {
      constructor(...a) {
        super(...a);
        window.__lavoratori++;
      }
    };
  });
  if (ospite) {
    await pagina.exposeFunction('__ospiteFinto', async (comando, args) => ospite(comando, args));
    await pagina.addInitScript(() => {
      window.orvenaNativo = { invoke: (comando, args) => window.__ospiteFinto(comando, args) };
    });
  }
  return pagina;
}

// Puts an archive folder's files (name -> base64) into the store of the context's pages,
// under the archive key `chiave`, through a test page of that context made by `nuova`.
export async function seminaArchivio(nuova, origine, chiave, file) {
  const semina = await nuova();
  await apriProva(semina, origine);
  await semina.evaluate(([k, f]) => window.prova.ponte.chatWeb.apri({}).then(() => window.prova.strumenti.seminaBase64(k, f)), [chiave, file]);
  await semina.close();
}

export async function apriProva(pagina, origine) {
  await pagina.goto(`${origine}/prova.html`);
  await pagina.waitForFunction(() => document.title === 'pronta');
}

// The shell's root element has reached a phase (fuori, pronta, errore, bloccata...).
export function fase(pagina, f) {
  return pagina.waitForSelector(`main[data-fase="${f}"]`);
}

// Local-storage entries written before the page's first load only: a reload keeps what
// the page itself stored since.
export function seminaPrimaVolta(pagina, voci) {
  return pagina.addInitScript((v) => {
    if (sessionStorage.getItem('seminato')) return;
    for (const [chiave, valore] of Object.entries(v)) localStorage.setItem(chiave, valore);
    sessionStorage.setItem('seminato', '1');
  }, voci);
}

// Italian unless a test asks otherwise: the page's texts depend on the browser language.
export function nuovoContesto(browser, { locale = 'it-IT' } = {}) {
  return browser.newContext({ locale });
}

// One static server, optionally a reference server, and one Chromium per test file.
// Without `conBrowser` the file launches its own (with further switches) into `browser`,
// and it is closed here all the same.
export function ambienteProva({ conServer = false, conBrowser = true } = {}) {
  const a = {};
  before(async () => {
    a.statico = await servitoreStatico();
    if (conServer) a.server = await avviaOrvenaServer(a.statico.origine);
    if (conBrowser) a.browser = await avviaChromium();
  });
  after(async () => {
    await a.browser?.close();
    await a.server?.chiudi();
    await a.statico?.chiudi();
  });
  return a;
}
