// What the tests run against: the meeting server as a process on 127.0.0.1, tokens minted
// as the chat server mints them, and (for the page tests) a tiny page with the real
// livekit-client, bundled with esbuild and served to Debian's Chromium.
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readFile } from 'node:fs/promises';
import { SignJWT } from 'jose';

const qui = dirname(fileURLToPath(import.meta.url));
export const cartellaRiunioni = join(qui, '..');
const radice = join(cartellaRiunioni, '..');
const moduliPagina = join(radice, 'app', 'chat', 'node_modules');
const richiediPagina = createRequire(join(radice, 'app', 'chat', 'package.json'));

export const CHIAVE = 'chiave-prova';
export const SEGRETO = 'segreto-di-prova-lungo-almeno-32-caratteri';

export const nuovaStanza = () => randomBytes(16).toString('hex');

// Starts `src/principale.mjs` and waits for its "pronto <port>" line.
export function avviaServer({ prova = true, ambiente = { ORVENA_RIUNIONI_SEGRETO: SEGRETO }, argomenti = [] } = {}) {
  const figlio = spawn(
    process.execPath,
    [join(cartellaRiunioni, 'src', 'principale.mjs'), '--porta', '0', '--chiave', CHIAVE, ...(prova ? ['--prova'] : []), ...argomenti],
    { env: { PATH: process.env.PATH, ...ambiente }, stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let errori = '';
  figlio.stderr.on('data', (d) => {
    errori += d;
    if (process.env.RIUNIONI_REGISTRO) process.stderr.write(d);
  });
  const uscita = new Promise((ok) => figlio.once('exit', (codice) => ok(codice)));
  const chiudi = async () => {
    if (figlio.exitCode === null && figlio.signalCode === null) {
      figlio.kill('SIGTERM');
      const t = setTimeout(() => figlio.kill('SIGKILL'), 3000);
      await uscita;
      clearTimeout(t);
    }
  };
  return new Promise((ok, ko) => {
    let uscito = '';
    const limite = setTimeout(() => {
      chiudi();
      ko(new Error(`il server non è partito: ${errori}`));
    }, 10_000);
    figlio.stdout.on('data', (d) => {
      uscito += d;
      const m = /^pronto (\d+)$/m.exec(uscito);
      if (!m) return;
      clearTimeout(limite);
      const porta = Number(m[1]);
      ok({ porta, url: `ws://127.0.0.1:${porta}`, http: `http://127.0.0.1:${porta}`, registro: () => errori, chiudi, uscita });
    });
    uscita.then((codice) => {
      clearTimeout(limite);
      ko(Object.assign(new Error(`il server è uscito (${codice}): ${errori}`), { codice, errori }));
    });
  });
}

// The reference chat server (build/native) configured for this meeting server, with `n`
// accounts: `gettone(i, stanza)` asks it for account i's token, as the core does.
export async function avviaServerChat(riunioni, n) {
  const programma = join(radice, 'build', 'native', 'server', 'orvena-server');
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-server-chat-'));
  const dati = join(cartella, 'server.sqlite');
  const env = { PATH: process.env.PATH, ORVENA_RIUNIONI_SEGRETO: SEGRETO };
  const account = [];
  for (let i = 0; i < n; i++) {
    const r = spawnSync(programma, ['--dati', dati, 'crea-account'], { env, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`crea-account: ${r.stderr}`);
    account.push(JSON.parse(r.stdout));
  }
  const porta = await portaLibera();
  const figlio = spawn(programma, ['--dati', dati, '--ascolta', `127.0.0.1:${porta}`, '--riunioni', riunioni.url, '--riunioni-chiave', CHIAVE], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const origine = `http://127.0.0.1:${porta}`;
  await attendi(() => fetch(`${origine}/v1/io`).then(() => true, () => false), { cosa: 'il server di chat' });
  return {
    account,
    async gettone(i, stanza) {
      const r = await fetch(`${origine}/v1/chiamate/token`, {
        method: 'POST',
        headers: { authorization: `Bearer ${account[i].token}`, 'content-type': 'application/json' },
        body: JSON.stringify({ cid: stanza, schermo: false, spettatore: false }),
      });
      if (!r.ok) throw new Error(`token: ${r.status} ${await r.text()}`);
      const { url, token } = await r.json();
      if (url !== riunioni.url) throw new Error(`url del server delle riunioni inatteso: ${url}`);
      return token;
    },
    identita: (i) => `${account[i].id}~${account[i].dispositivo}`,
    chiudi() {
      figlio.kill('SIGTERM');
      rmSync(cartella, { recursive: true, force: true });
    },
  };
}

function portaLibera() {
  return new Promise((ok) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// An access token as the chat server issues it.
export function gettone({ identita, stanza, pubblica = true, dati = true, scade = '10m', segreto = SEGRETO, chiave = CHIAVE, nome, video }) {
  const permessi = video ?? { room: stanza, roomJoin: true, canSubscribe: true, canPublish: pubblica, canPublishData: dati };
  let jwt = new SignJWT({ video: permessi, ...(nome ? { name: nome } : {}) })
    .setProtectedHeader({ alg: 'HS256' })
    .setIssuer(chiave)
    .setSubject(identita)
    .setNotBefore('0s')
    .setExpirationTime(scade);
  return jwt.sign(new TextEncoder().encode(segreto));
}

const TIPI = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript' };

// The test page, built once per test file into a temporary folder.
export async function costruisciPagina() {
  const esbuild = richiediPagina('esbuild');
  const cartella = mkdtempSync(join(tmpdir(), 'riunioni-pagina-'));
  await esbuild.build({
    entryPoints: { prova: join(qui, 'pagina', 'prova.mjs'), 'e2ee-worker': 'livekit-client/e2ee-worker' },
    bundle: true,
    format: 'esm',
    target: 'chrome110',
    outdir: cartella,
    nodePaths: [moduliPagina],
    logLevel: 'error',
  });
  writeFileSync(
    join(cartella, 'index.html'),
    '<!doctype html><meta charset="utf-8"><title>carico</title><script type="module" src="/prova.js"></script>\n',
  );
  return { cartella, rimuovi: () => rmSync(cartella, { recursive: true, force: true }) };
}

export function servitoreStatico(cartella) {
  const server = createServer(async (req, res) => {
    const percorso = normalize(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    if (percorso.startsWith('..') || !TIPI[extname(percorso)]) return res.writeHead(404).end();
    try {
      const corpo = await readFile(join(cartella, percorso));
      res.writeHead(200, { 'content-type': TIPI[extname(percorso)], 'cache-control': 'no-store' }).end(corpo);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({ origine: `http://127.0.0.1:${server.address().port}`, chiudi: () => new Promise((c) => server.close(c)) }),
    ),
  );
}

export function avviaChromium() {
  const { chromium } = richiediPagina('playwright-core');
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

export async function apriPagina(browser, origine) {
  const contesto = await browser.newContext();
  const pagina = await contesto.newPage();
  pagina.on('pageerror', (e) => console.error('pagina:', e.message));
  if (process.env.RIUNIONI_CONSOLE) pagina.on('console', (m) => console.error('console:', m.text()));
  await pagina.goto(`${origine}/index.html`);
  await pagina.waitForFunction(() => document.title === 'pronta');
  return pagina;
}

// Polls `prova()` until it returns a truthy value; fails with the last value seen.
export async function attendi(prova, { entro = 20_000, ogni = 200, cosa = 'condizione' } = {}) {
  const fine = Date.now() + entro;
  let ultimo;
  while (Date.now() < fine) {
    ultimo = await prova();
    if (ultimo) return ultimo;
    await new Promise((ok) => setTimeout(ok, ogni));
  }
  throw new Error(`${cosa}: non avvenuta entro ${entro} ms (ultimo valore ${JSON.stringify(ultimo)})`);
}
