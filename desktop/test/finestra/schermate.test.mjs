// The shell in the real window: with an account in the archive the main view shows;
// screenshots of it in the light and the dark theme go to build/schermate/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendiFase, avviaApp, x11 } from './ambiente.mjs';

const cartella = fileURLToPath(new URL('../../../build/schermate', import.meta.url));

// Writes stato.bin as the worker would: AES-GCM under the archive key, the name as AAD.
const semina = (pagina, chiave, stato) =>
  pagina.evaluate(
    async ([k, testo]) => {
      const raw = Uint8Array.from(atob(k), (c) => c.charCodeAt(0));
      const chiave = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const nome = 'stato.bin';
      const c = await crypto.subtle.encrypt(
        { name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(nome) },
        chiave,
        new TextEncoder().encode(testo),
      );
      const db = await new Promise((ok, ko) => {
        const r = indexedDB.open('orvena-chat-web', 1);
        r.onsuccess = () => ok(r.result);
        r.onerror = () => ko(r.error);
      });
      await new Promise((ok, ko) => {
        const tx = db.transaction('archivio', 'readwrite');
        tx.objectStore('archivio').put({ iv, c }, nome);
        tx.oncomplete = ok;
        tx.onerror = () => ko(tx.error);
      });
      db.close();
    },
    [chiave, JSON.stringify(stato)],
  );

test('a registered archive shows the main view; light and dark screenshots', async () => {
  mkdirSync(cartella, { recursive: true });
  const app = await avviaApp();
  try {
    await attendiFase(app.pagina, 'fuori');
    // The page took the key already: the test reads it where the host keeps it.
    const chiave = spawnSync('secret-tool', ['lookup', 'server', 'eu.orvena.chat', 'user', 'archivio-chat'], { encoding: 'utf8' }).stdout.trim();
    await semina(app.pagina, chiave, { gen: 1, id: '0123456789abcdef', token: 't', nome_profilo: 'Ada' });
    for (const modo of ['chiaro', 'scuro']) {
      await app.pagina.evaluate((m) => localStorage.setItem('divodiDira.tema', JSON.stringify({ modo: m, accento: '' })), modo);
      await app.pagina.reload();
      await attendiFase(app.pagina, 'pronta');
      assert.equal(await app.pagina.evaluate(() => document.documentElement.dataset.tema), modo);
      await new Promise((r) => setTimeout(r, 500));
      x11('schermata', join(cartella, `principale-${modo}.png`));
    }
  } finally {
    await app.chiudi();
  }
});
