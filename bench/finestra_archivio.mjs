// The real desktop window over an account made by the command-line core: the window is
// started on a fresh home, the account folder's files are written into its IndexedDB as
// its worker writes them, and the page is loaded again over them.
import { spawnSync } from 'node:child_process';
import { attendiFase, avviaApp } from '../desktop/test/finestra/ambiente.mjs';
import { fileArchivio } from '../cli/test/telefono.mjs';

const PEZZO_B64 = 8 * 1024 * 1024;

// The folder's files written into the window's IndexedDB as its worker writes them
// (AES-GCM under the archive key, the record name as associated data). Large files cross
// the debugging connection in pieces.
async function semina(pagina, chiaveB64, file) {
  for (const [nome, b64] of Object.entries(file)) {
    await pagina.evaluate(() => (window.__pezzi = []));
    for (let i = 0; i < b64.length; i += PEZZO_B64) await pagina.evaluate((p) => window.__pezzi.push(p), b64.slice(i, i + PEZZO_B64));
    await pagina.evaluate(
      async ([k, nome]) => {
        const testo = atob(window.__pezzi.join(''));
        window.__pezzi = [];
        const dati = new Uint8Array(testo.length);
        for (let i = 0; i < testo.length; i++) dati[i] = testo.charCodeAt(i);
        const raw = Uint8Array.from(atob(k), (c) => c.charCodeAt(0));
        const chiave = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
        const iv = crypto.getRandomValues(new Uint8Array(12));
        const c = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: new TextEncoder().encode(nome) }, chiave, dati);
        const db = await new Promise((ok, ko) => {
          const r = indexedDB.open('orvena-chat-web');
          r.onsuccess = () => ok(r.result);
          r.onerror = () => ko(r.error);
        });
        const tx = db.transaction('archivio', 'readwrite');
        tx.objectStore('archivio').put({ iv, c }, nome);
        await new Promise((ok, ko) => {
          tx.oncomplete = ok;
          tx.onerror = () => ko(tx.error);
        });
        db.close();
      },
      [chiaveB64, nome],
    );
  }
}

export async function avviaConArchivio(server, cartella) {
  const app = await avviaApp({ argomenti: ['--server', server] });
  await attendiFase(app.pagina, 'fuori', 60000);
  // The host gives the key to a page once; the bench reads it where the host keeps it.
  const chiave = spawnSync('secret-tool', ['lookup', 'server', 'eu.orvena.chat', 'user', 'archivio-chat'], { encoding: 'utf8', env: app.env }).stdout.trim();
  await semina(app.pagina, chiave, fileArchivio(cartella));
  await app.pagina.reload();
  await attendiFase(app.pagina, 'pronta', 120000);
  return app;
}
