// The page's path to the core in headless Chromium: a trivial call page -> worker ->
// WebAssembly core -> page, and the worker's save of a 5 MB stato.bin (AES-GCM under a
// non-extractable key, one IndexedDB transaction).
// Run after `node app/chat/build.mjs --prova`: node bench/ponte_pagina.mjs
import { avviaChromium, nuovoContesto, servitoreStatico } from '../app/chat/test/browser/ambiente.mjs';

const statico = await servitoreStatico();
const browser = await avviaChromium();
try {
  const pagina = await (await nuovoContesto(browser)).newPage();
  await pagina.goto(`${statico.origine}/misura.html`);
  await pagina.waitForFunction(() => 'misure' in window);
  const giro = await pagina.evaluate(() => window.misure.giroNucleo(500));
  const salva = await pagina.evaluate(() => window.misure.salvataggio(15, 5 * 1024 * 1024));
  const ms = (v) => `${v.toFixed(v < 1 ? 3 : 1)} ms`;
  console.log('page to core and back (headless Chromium)');
  const riga = (nome, v) =>
    console.log(`  ${nome.padEnd(28)} mean ${ms(v.media)}, median ${ms(v.mediana)}, best ${ms(v.minimo)} over ${v.volte}`);
  riga('trivial call (stato):', giro);
  riga('save of a 5 MB stato.bin:', salva);
} finally {
  await browser.close();
  await statico.chiudi();
}
