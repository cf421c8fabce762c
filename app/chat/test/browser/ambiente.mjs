// What the page tests run against: the built page (and the test page) on a static server
// on 127.0.0.1, a real orvena-server, and Debian's Chromium driven by playwright-core.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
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
// index.html names `server.origine` (default: this server) as the chat server.
export function servitoreStatico(cartelle = [cartellaProva, cartellaPagina]) {
  const sostituiti = new Map();
  const chat = { origine: null };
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
      corpo = corpo.toString('utf8').replaceAll('__ORVENA_SERVER__', chat.origine ?? `http://127.0.0.1:${server.address().port}`);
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

export function avviaChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
    ],
  });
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

export async function apriProva(pagina, origine) {
  await pagina.goto(`${origine}/prova.html`);
  await pagina.waitForFunction(() => document.title === 'pronta');
}

// Italian unless a test asks otherwise: the page's texts depend on the browser language.
export function nuovoContesto(browser, { locale = 'it-IT' } = {}) {
  return browser.newContext({ locale });
}

// One static server, optionally a reference server, and one Chromium per test file.
export function ambienteProva({ conServer = false } = {}) {
  const a = {};
  before(async () => {
    a.statico = await servitoreStatico();
    if (conServer) a.server = await avviaOrvenaServer(a.statico.origine);
    a.browser = await avviaChromium();
  });
  after(async () => {
    await a.browser?.close();
    await a.server?.chiudi();
    await a.statico?.chiudi();
  });
  return a;
}
