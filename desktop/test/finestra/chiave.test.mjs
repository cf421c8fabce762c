// The archive key in the Secret Service, the page's archive across a restart, and what
// happens without a usable keyring.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendiFase, avviaApp, busSpoglio, collegaPagina, finche, invoca, processiDellaCasa } from './ambiente.mjs';

const ERRORE_PAGINA = "Impossibile recuperare la chiave dell'archivio da questo computer.";
const faseDellaPagina = (pagina) =>
  pagina.evaluate(() => ({ fase: document.querySelector('main')?.dataset.fase, testo: document.body.innerText.trim() }));

test('the key: stored where secret-tool finds it, given to each loaded page once', async () => {
  const app = await avviaApp();
  try {
    // The page took it to open its archive; asking again gets nothing.
    await attendiFase(app.pagina, 'fuori');
    const trovata = spawnSync('secret-tool', ['lookup', 'server', 'eu.orvena.chat', 'user', 'archivio-chat'], { encoding: 'utf8' });
    assert.match(trovata.stdout.trim(), /^[A-Za-z0-9+/]{43}=$/);
    const ancora = { errore: 'La chiave dell’archivio è già stata data a questa pagina.' };
    assert.deepEqual(await invoca(app.pagina, 'chiave_archivio'), ancora);
    // A page loaded again opens its archive with the same key.
    await app.pagina.reload();
    await attendiFase(app.pagina, 'fuori');
    assert.deepEqual(await invoca(app.pagina, 'chiave_archivio'), ancora);
  } finally {
    await app.chiudi();
  }
});

test('the page opens the core with that key; its IndexedDB survives a restart (riavvia)', async () => {
  const app = await avviaApp();
  let riavviata;
  try {
    await attendiFase(app.pagina, 'fuori');
    await app.pagina.evaluate(
      () =>
        new Promise((ok, ko) => {
          const r = indexedDB.open('prova-riavvio', 1);
          r.onupgradeneeded = () => r.result.createObjectStore('s');
          r.onsuccess = () => {
            const tx = r.result.transaction('s', 'readwrite');
            tx.objectStore('s').put('ancora qui', 'k');
            tx.oncomplete = () => ok(r.result.close());
            tx.onerror = ko;
          };
        }),
    );
    await app.pagina.evaluate(() => (window.primaDelRiavvio = true));
    void invoca(app.pagina, 'riavvia').catch(() => {});
    // The program replaces itself: same process, a new page.
    const ricollegata = await (async () => {
      for (;;) {
        try {
          const c = await collegaPagina(app.porta);
          if (await c.pagina.evaluate(() => window.primaDelRiavvio !== true)) return c;
          await c.browser.close();
        } catch {
          // the old page is going, or the new one is not there yet
        }
        await new Promise((r) => setTimeout(r, 200));
      }
    })();
    assert.deepEqual(processiDellaCasa(app.casa), [app.processo.pid]);
    riavviata = ricollegata.browser;
    const pagina = ricollegata.pagina;
    await attendiFase(pagina, 'fuori');
    const letto = await pagina.evaluate(
      () =>
        new Promise((ok) => {
          const r = indexedDB.open('prova-riavvio', 1);
          r.onsuccess = () => {
            const g = r.result.transaction('s').objectStore('s').get('k');
            g.onsuccess = () => ok(g.result);
          };
        }),
    );
    assert.equal(letto, 'ancora qui');
    const negozi = await pagina.evaluate(
      () => new Promise((ok) => (indexedDB.open('orvena-chat-web').onsuccess = (e) => ok([...e.target.result.objectStoreNames]))),
    );
    assert.deepEqual(negozi, ['archivio']);
  } finally {
    await riavviata?.close().catch(() => {});
    await app.chiudi();
  }
});

async function senzaChiave(preparaBus, perche) {
  const bus = await busSpoglio();
  const extra = await preparaBus(bus);
  const app = await avviaApp({ extra: { DBUS_SESSION_BUS_ADDRESS: bus.indirizzo } });
  try {
    await attendiFase(app.pagina, 'errore');
    assert.deepEqual(await faseDellaPagina(app.pagina), { fase: 'errore', testo: `${ERRORE_PAGINA} ${perche}` });
    assert.deepEqual(await invoca(app.pagina, 'chiave_archivio'), { errore: perche });
    const db = await app.pagina.evaluate(() => indexedDB.databases().then((l) => l.map((d) => d.name)));
    assert.ok(!db.includes('orvena-chat-web'), 'no worker, no archive');
    const cercati = spawnSync('secret-tool', ['search', '--all', 'server', 'eu.orvena.chat'], {
      encoding: 'utf8',
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.indirizzo },
      timeout: 10000,
    });
    assert.equal(cercati.stdout.trim(), '', 'nothing created');
  } finally {
    await app.chiudi();
    extra?.chiudi();
    bus.chiudi();
  }
}

const NESSUNO =
  'Sul computer non risponde nessun portachiavi (Secret Service): avvia quello della sessione (per esempio ' +
  'gnome-keyring o KWallet). Orvena Chat riprova da sola.';
const BLOCCATO =
  'Il portachiavi del computer è bloccato: aprilo con la tua password (anche uno senza password va aperto, o ' +
  'creato, una volta). Orvena Chat riprova da sola.';

test('without a Secret Service: the Italian error saying what to do, no key, no archive', () => senzaChiave(async () => null, NESSUNO));

test('with a keyring that has no unlocked collection: the same, and nothing stored', () =>
  senzaChiave(async (bus) => {
    const casa = mkdtempSync(join(tmpdir(), 'orvena-portachiavi-'));
    const demone = spawn('gnome-keyring-daemon', ['--foreground', '--components=secrets'], {
      env: { ...process.env, HOME: casa, XDG_DATA_HOME: join(casa, 'dati'), DBUS_SESSION_BUS_ADDRESS: bus.indirizzo },
      stdio: 'ignore',
    });
    await finche(
      () =>
        spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], {
          encoding: 'utf8',
          env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.indirizzo },
        }).stdout.includes('true'),
    );
    return { chiudi: () => demone.kill() };
  }, BLOCCATO));

test('a keyring that starts later: the page tries again and opens', async () => {
  const bus = await busSpoglio();
  const app = await avviaApp({ extra: { DBUS_SESSION_BUS_ADDRESS: bus.indirizzo } });
  let demone;
  try {
    await attendiFase(app.pagina, 'errore');
    const casa = mkdtempSync(join(tmpdir(), 'orvena-portachiavi-'));
    demone = spawn('bash', ['-c', 'printf prova | exec gnome-keyring-daemon --foreground --unlock --components=secrets'], {
      env: { ...process.env, HOME: casa, XDG_DATA_HOME: join(casa, 'dati'), DBUS_SESSION_BUS_ADDRESS: bus.indirizzo },
      stdio: 'ignore',
    });
    await attendiFase(app.pagina, 'fuori', 30000);
  } finally {
    await app.chiudi();
    demone?.kill();
    bus.chiudi();
  }
});
