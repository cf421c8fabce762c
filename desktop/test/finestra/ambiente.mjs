// Starts the real orvena-chat under the test display with a home of its own, a stand-in
// default handler (xdg-open) that records what it is asked to open, and the remote
// debugging port, then drives its page through playwright-core.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../../../app/chat/node_modules/playwright-core/index.mjs';

const qui = dirname(fileURLToPath(import.meta.url));
export const programma = process.env.ORVENA_CHAT_BIN;
if (!programma) throw new Error('ORVENA_CHAT_BIN must name the orvena-chat program');
export const TITOLO = 'Orvena Chat';

export function nuovaCasa() {
  const casa = mkdtempSync(join(tmpdir(), 'orvena-chat-casa-'));
  for (const d of ['bin', 'run', '.config', '.local/share', '.cache', 'Downloads']) mkdirSync(join(casa, d), { recursive: true });
  chmodSync(join(casa, 'run'), 0o700);
  // Asked already whether to start at log-on (a first start asks over the window).
  mkdirSync(join(casa, '.config/eu.orvena.chat'), { recursive: true });
  writeFileSync(join(casa, '.config/eu.orvena.chat/avvio-impostato'), '1');
  const xdgOpen = join(casa, 'bin', 'xdg-open');
  writeFileSync(xdgOpen, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${join(casa, 'xdg-open.log')}'\n`);
  chmodSync(xdgOpen, 0o755);
  return casa;
}

export function apertiDalSistema(casa) {
  const log = join(casa, 'xdg-open.log');
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
}

function portaLibera() {
  return new Promise((ok) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

export function ambienteApp(casa, porta, extra = {}) {
  return {
    ...process.env,
    HOME: casa,
    XDG_CONFIG_HOME: join(casa, '.config'),
    XDG_DATA_HOME: join(casa, '.local/share'),
    XDG_CACHE_HOME: join(casa, '.cache'),
    XDG_RUNTIME_DIR: join(casa, 'run'),
    PATH: `${join(casa, 'bin')}:${process.env.PATH}`,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${porta}`,
    // The page speaks the web view's language: Italian, the texts the tests compare.
    LANG: 'it_IT.UTF-8',
    LANGUAGE: 'it',
    QT_LOGGING_RULES: 'qt.webenginecontext.info=false',
    ...extra,
  };
}

async function attendiCdp(porta, processo, entroMs = 30000) {
  const fine = Date.now() + entroMs;
  while (Date.now() < fine) {
    if (processo && processo.exitCode !== null) throw new Error(`orvena-chat uscito con ${processo.exitCode}`);
    try {
      const r = await fetch(`http://127.0.0.1:${porta}/json/version`);
      if (r.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('la porta di debug non risponde');
}

// The page of the main window, once its document has loaded.
export async function collegaPagina(porta) {
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${porta}`, { noDefaults: true });
  const contesto = browser.contexts()[0];
  const pagina = contesto.pages()[0] ?? (await contesto.waitForEvent('page'));
  await pagina.waitForFunction(() => document.readyState === 'complete' && location.href.startsWith('orvena://app/'));
  return { browser, pagina };
}

// `eseguibile`: another copy of the program (one the test may replace).
export async function avviaApp({ casa = nuovaCasa(), argomenti = [], extra = {}, eseguibile = programma } = {}) {
  const porta = await portaLibera();
  const env = ambienteApp(casa, porta, extra);
  const processo = spawn(eseguibile, argomenti, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let errori = '';
  processo.stderr.on('data', (d) => (errori += d));
  const uscita = new Promise((ok) => processo.once('exit', (codice) => ok(codice)));
  await attendiCdp(porta, processo);
  const { browser, pagina } = await collegaPagina(porta);
  return {
    casa,
    porta,
    env,
    processo,
    browser,
    pagina,
    uscita,
    errori: () => errori,
    // A second start with the same home: answers its exit code.
    secondaIstanza(args = []) {
      return spawnSync(eseguibile, args, { env, timeout: 20000 }).status;
    },
    async chiudi() {
      await browser.close().catch(() => {});
      if (processo.exitCode === null) processo.kill('SIGTERM');
      await uscita;
    },
  };
}

export function x11(...args) {
  const r = spawnSync('/usr/bin/python3', [join(qui, 'x11.py'), ...args], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return r.stdout.trim();
}

export const finestreVisibili = () => Number(x11('visibili', TITOLO));

// A helper program of the tests, once it printed "pronto".
export function avviaPronto(comando, argomenti) {
  const p = spawn(comando, argomenti, { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((ok, ko) => {
    p.stdout.once('data', (d) => (String(d).startsWith('pronto') ? ok(p) : ko(new Error(String(d)))));
    p.once('exit', (c) => ko(new Error(`${comando} uscito con ${c}`)));
  });
}

// A system tray for the programs started while it runs; `chiudi` takes it away.
export async function vassoio() {
  const p = spawn('/usr/bin/python3', [join(qui, 'x11.py'), 'vassoio', '-'], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((ok, ko) => {
    p.stdout.once('data', ok);
    p.once('exit', () => ko(new Error('il vassoio di prova non parte')));
  });
  return { chiudi: () => p.kill() };
}

export async function finche(condizione, entroMs = 10000) {
  const fine = Date.now() + entroMs;
  while (!(await condizione())) {
    if (Date.now() > fine) throw new Error('condizione non raggiunta in tempo');
    await new Promise((r) => setTimeout(r, 100));
  }
}

export const invoca = (pagina, comando, args = {}) =>
  pagina.evaluate(
    ([c, a]) => window.orvenaNativo.invoke(c, a).then((valore) => ({ valore }), (errore) => ({ errore })),
    [comando, args],
  );

// Processes of orvena-chat whose HOME is this test's home (a restarted program is no
// child of the test).
export function processiDellaCasa(casa) {
  const trovati = [];
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== programma) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${casa}`)) trovati.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return trovati;
}

// A D-Bus session bus with no services to activate: no Secret Service unless a test
// starts one on it.
export async function busSpoglio() {
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-bus-'));
  const config = join(cartella, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${cartella}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`,
  );
  const demone = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const indirizzo = await new Promise((ok) => demone.stdout.once('data', (d) => ok(String(d).trim())));
  return { indirizzo, chiudi: () => demone.kill() };
}

// Chromium 102 lacks what Playwright's selector waits use; a plain function wait works.
export const attendiFase = (pagina, fase, timeout = 30000) =>
  pagina.waitForFunction((f) => document.querySelector('main')?.dataset.fase === f, fase, { timeout });

// This web engine predates what playwright's actions check, so input goes to the
// element's place as real mouse and keyboard events.
export const attendi = (pagina, selettore, timeout = 30000) =>
  pagina.waitForFunction((s) => document.querySelector(s) !== null, selettore, { timeout });

export async function premi(pagina, selettore) {
  await attendi(pagina, selettore);
  const r = await pagina.$eval(selettore, (e) => {
    e.scrollIntoView({ block: 'center' });
    const b = e.getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  });
  await pagina.mouse.click(r.x, r.y);
}

export async function scrivi(pagina, selettore, testo) {
  await premi(pagina, selettore);
  await pagina.keyboard.press('Control+a');
  await pagina.keyboard.type(testo);
}
