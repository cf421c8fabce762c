// Picking a video in the page: a picker closed without a choice answers, a choice is kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apriProva, nuovaPagina, nuovoContesto, ambienteProva } from './ambiente.mjs';

const amb = ambienteProva();

test('the video picker: closed without a choice it answers annullato; a choice gives its thumbnail', async () => {
  const contesto = await nuovoContesto(amb.browser);
  const pagina = await nuovaPagina(contesto);
  await apriProva(pagina, amb.statico.origine);
  // The picker stays open (held by the driver, so no `cancel` comes, as in the desktop's
  // engine); the window getting its focus back without a choice ends it.
  await Promise.all([
    pagina.waitForEvent('filechooser'),
    pagina.evaluate(() => void (window.sceltaVideo = window.prova.ponte.chatWeb.scegliVideo())),
  ]);
  await pagina.evaluate(() => window.dispatchEvent(new Event('focus')));
  assert.deepEqual(JSON.parse((await pagina.evaluate(() => window.sceltaVideo)).r), { annullato: true });

  const [selettore] = await Promise.all([
    pagina.waitForEvent('filechooser'),
    pagina.evaluate(() => void (window.sceltaVideo = window.prova.ponte.chatWeb.scegliVideo())),
  ]);
  await selettore.setFiles({ name: 'breve.mp4', mimeType: 'video/mp4', buffer: Buffer.from('non proprio un video') });
  const r = JSON.parse((await pagina.evaluate(() => window.sceltaVideo)).r);
  assert.equal(r.annullato, undefined);
  assert.match(r.percorso, /^blob:/);
  await contesto.close();
});
