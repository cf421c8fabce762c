// A new user's whole path as the README tells it, in the real window: start, link with
// scripts/telefono_collega.sh, find the echo contact of scripts/contatto_eco.sh by its user
// name, write to it, drop a photo on the conversation, and see both answers; the echoed
// photo opens full size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendi, attendiFase, avviaApp, finche, premi, scrivi } from './ambiente.mjs';
import { avviaOrvenaServer } from '../../../server/test/processo_server.mjs';

const script = (nome) => fileURLToPath(new URL(`../../../scripts/${nome}`, import.meta.url));

// The echo contact, once it printed its number and user name.
function avviaEco(env) {
  const p = spawn('node', [script('contatto_eco.mjs')], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((ok, ko) => {
    p.stdout.once('data', (d) => {
      const trovato = /nome utente ([^\s,]+)/.exec(String(d));
      if (trovato) ok({ processo: p, nomeUtente: trovato[1] });
      else ko(new Error(String(d)));
    });
    p.once('exit', (c) => ko(new Error(`contatto_eco uscito con ${c}`)));
  });
}

const testiAltrui = (pagina) =>
  pagina.$$eval('.conversazione .riga-messaggio.altrui .testo', (t) => t.map((x) => x.textContent));

test('the README path: link, write to the echo contact, send a photo, read the answers', async () => {
  const server = await avviaOrvenaServer('orvena://app');
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-percorso-'));
  const env = {
    ...process.env,
    ORVENA_SERVER: server.origine,
    ORVENA_SMS: server.fileSms,
    ORVENA_TELEFONO: join(cartella, 'telefono'),
    ORVENA_ECO: join(cartella, 'eco'),
  };
  const app = await avviaApp({ argomenti: ['--server', server.origine] });
  let eco;
  try {
    await attendiFase(app.pagina, 'fuori');
    await scrivi(app.pagina, '.collega input', 'Portatile di Ada');
    await premi(app.pagina, '.collega button.primario');
    await attendi(app.pagina, 'svg.qr-collega');
    const collega = spawnSync('bash', [script('telefono_collega.sh')], { encoding: 'utf8', env });
    assert.equal(collega.status, 0, collega.stdout + collega.stderr);
    await attendiFase(app.pagina, 'pronta', 40000);

    eco = await avviaEco(env);
    await premi(app.pagina, '[data-elenco="chat"] button[aria-label="Menu"]');
    await premi(app.pagina, '.menu-crea [role="menuitem"]:first-child');  // "Nuova chat"
    await scrivi(app.pagina, '[data-nuove="chat"] .campo-cerca input', `@${eco.nomeUtente}`);
    await app.pagina.keyboard.press('Enter');
    await premi(app.pagina, '[data-nuove="chat"] .scheda-trovato button.primario');  // "Scrivi"

    await scrivi(app.pagina, '.conversazione textarea', 'ciao eco');
    await app.pagina.keyboard.press('Enter');
    await finche(async () => (await testiAltrui(app.pagina)).includes('eco: ciao eco'), 60000);

    // A photo dropped on the conversation, as a file manager drops it.
    await app.pagina.evaluate(async () => {
      const tela = new OffscreenCanvas(800, 600);
      const g = tela.getContext('2d');
      g.fillStyle = '#2a7fc4';
      g.fillRect(0, 0, 800, 600);
      const d = new DataTransfer();
      d.items.add(new File([await tela.convertToBlob({ type: 'image/png' })], 'lago.png', { type: 'image/png' }));
      document.querySelector('.conversazione').dispatchEvent(new DragEvent('drop', { dataTransfer: d, bubbles: true, cancelable: true }));
    });
    await attendi(app.pagina, '.conversazione .riga-messaggio.altrui button.foto', 60000);
    await premi(app.pagina, '.conversazione .riga-messaggio.altrui button.foto');
    await attendi(app.pagina, '.visore img');
    await finche(() => app.pagina.$eval('.visore img', (i) => i.complete && i.naturalWidth === 800), 10000);
  } finally {
    eco?.processo.kill();
    await app.chiudi();
    await server.chiudi();
    rmSync(cartella, { recursive: true, force: true });
  }
});
