// The fingerprint check: a changed byte in any core file stops the page before a worker
// exists, and the error names the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { apriProva, cartellaPagina, nuovaPagina, nuovoContesto, ambienteProva } from './ambiente.mjs';

const amb = ambienteProva();

for (const nome of ['lavoratore.js', 'orvena_cifra.js', 'orvena_cifra_bg.wasm', 'lk-e2ee.js']) {
  test(`one byte changed in ${nome}`, async () => {
    const dati = Buffer.from(readFileSync(join(cartellaPagina, nome)));
    dati[dati.length >> 1] ^= 0x20;
    amb.statico.sostituiti.set(nome, dati);
    const contesto = await nuovoContesto(amb.browser);
    try {
      const pagina = await nuovaPagina(contesto);
      await apriProva(pagina, amb.statico.origine);
      const esito = await pagina.evaluate(() =>
        window.prova.ponte.chatWeb.apri({}).then(
          (r) => ({ r }),
          (e) => ({ errore: e.message }),
        ),
      );
      assert.deepEqual(esito, {
        errore: `Il file ${nome} non corrisponde all'impronta pubblicata: la pagina non parte.`,
      });
      assert.equal(await pagina.evaluate(() => window.__lavoratori), 0);
    } finally {
      amb.statico.sostituiti.delete(nome);
      await contesto.close();
    }
  });
}

test('the shipped page itself opens the core and shows the signed-out place', async () => {
  const contesto = await nuovoContesto(amb.browser);
  const pagina = await nuovaPagina(contesto);
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await pagina.waitForSelector('[data-fase="fuori"]');
  assert.equal(await pagina.evaluate(() => 'prova' in window || '__chatWeb' in window), false);
  await contesto.close();
});
