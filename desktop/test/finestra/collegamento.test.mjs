// Linking the real window to a phone the way a developer does it: the link screen shows a
// QR, and scripts/telefono_collega.sh (a phone on orvena-nucleo) reads it off the screen,
// registers itself and approves it; the window goes on to the main view, lists itself as
// a linked computer with the phone's account code, and is refused once the phone unlinks it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendi, attendiFase, avviaApp, premi, scrivi, x11 } from './ambiente.mjs';
import { nucleo } from '../../../cli/test/telefono.mjs';
import { avviaOrvenaServer } from '../../../server/test/processo_server.mjs';

const schermate = fileURLToPath(new URL('../../../build/schermate', import.meta.url));
const script = fileURLToPath(new URL('../../../scripts/telefono_collega.sh', import.meta.url));

test('the window links to the phone through the QR on screen', async () => {
  mkdirSync(schermate, { recursive: true });
  const server = await avviaOrvenaServer('orvena://app');
  const telefono = mkdtempSync(join(tmpdir(), 'orvena-telefono-'));
  const app = await avviaApp({ argomenti: ['--server', server.origine] });
  const comandoTelefono = (nome, dati = {}) => nucleo(telefono, server.origine, 'comando', nome, JSON.stringify(dati));
  try {
    await attendiFase(app.pagina, 'fuori');
    await scrivi(app.pagina, '.collega input', 'Portatile di Ada');
    await premi(app.pagina, '.collega button.primario');
    await attendi(app.pagina, 'svg.qr-collega');
    assert.match(await app.pagina.innerText('.conto'), /Valido ancora \d:\d\d\. In attesa dell'approvazione…/);
    await new Promise((r) => setTimeout(r, 300));
    x11('schermata', join(schermate, 'collega-qr.png'));
    const approva = spawnSync('bash', [script], {
      encoding: 'utf8',
      env: { ...process.env, ORVENA_SERVER: server.origine, ORVENA_TELEFONO: telefono, ORVENA_SMS: server.fileSms },
    });
    assert.equal(approva.status, 0, approva.stdout + approva.stderr);
    assert.match(approva.stdout, /telefono registrato[\s\S]*richiesta: «Portatile di Ada» \(computer\)[\s\S]*approvato: dispositivo [0-9a-f]{16}/);

    await attendiFase(app.pagina, 'pronta', 40000);
    await new Promise((r) => setTimeout(r, 500));
    x11('schermata', join(schermate, 'collegato.png'));

    // The devices panel: this computer, and the same account code as the phone.
    await premi(app.pagina, 'nav.barra-basso button[title="Profilo"]');
    await premi(app.pagina, 'button[data-riga="dispositivi"]');
    await attendi(app.pagina, '.dispositivi li[data-dispositivo]');
    await attendi(app.pagina, '.codice-account');
    const righe = await app.pagina.$$eval('.dispositivi li[data-dispositivo] .nome', (n) => n.map((x) => x.textContent));
    assert.deepEqual(righe, ['Portatile di Ada (questo)']);
    const codice = comandoTelefono('codice_account');
    assert.equal(await app.pagina.innerText('.gruppi-cifre').then((s) => s.split(/\s+/).join(' ')), codice.numero);
    x11('schermata', join(schermate, 'dispositivi.png'));

    // The phone unlinks the computer: its next call to the server is refused.
    const questo = (await app.pagina.$$eval('.dispositivi li[data-dispositivo]', (n) =>
      n.filter((x) => x.querySelector('.nome').textContent.endsWith('(questo)')).map((x) => x.dataset.dispositivo)))[0];
    assert.match(questo, /^[0-9a-f]{16}$/);
    assert.equal(comandoTelefono('scollega', { id: questo }).scollegato, true);
    await premi(app.pagina, '.dispositivi button.indietro');
    await premi(app.pagina, 'button[data-riga="dispositivi"]');
    await attendi(app.pagina, '.dispositivi .errore-riga');
  } finally {
    await app.chiudi();
    await server.chiudi();
    rmSync(telefono, { recursive: true, force: true });
  }
});
