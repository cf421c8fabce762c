// The chat list in headless Chromium with the real WebAssembly core and the real server:
// an account holding the benchmark archive (200 chats x 1,000 messages), opened by the
// shipped page as the desktop does. Prints the time from the core's `elenco_chat` answer to
// the list drawn, first load and after each new message, and how many rows each new
// message redrew.
//   node bench/elenco_pagina.mjs build/native/bench/riempi_archivio [MESSAGES=10]
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { apriProva, avviaChromium, fase, nuovaPagina, nuovoContesto, servitoreStatico } from '../app/chat/test/browser/ambiente.mjs';
import { avviaOrvenaServer } from '../server/test/processo_server.mjs';
import { coppiaConChat, fileArchivio, nucleo } from '../cli/test/telefono.mjs';

const [riempi, quantiTesto = '10'] = process.argv.slice(2);
const quanti = Number(quantiTesto);
const chiave = randomBytes(32).toString('base64');
const statico = await servitoreStatico();
const server = await avviaOrvenaServer(statico.origine);
statico.chat.origine = server.origine;  // the page's core talks to the real server
const browser = await avviaChromium();
const cartella = mkdtempSync(join(tmpdir(), 'orvena-bench-elenco-'));

const desktop = (contesto) =>
  nuovaPagina(contesto, {
    ospite: async (comando) => {
      if (comando === 'chiave_archivio') return chiave;
      if (['apri_link', 'contatore', 'notifica'].includes(comando)) return null;
      throw new Error(`comando sconosciuto: ${comando}`);
    },
  });

try {
  const o = server.origine;
  const { ada, bruno, idAda, idBruno } = coppiaConChat(cartella, server, ['+393334440001', '+393334440002']);
  execFileSync(riempi, [ada, '199', '1000']);

  const contesto = await nuovoContesto(browser);
  const semina = await desktop(contesto);
  await apriProva(semina, statico.origine);
  await semina.evaluate(([k, f]) => window.prova.ponte.chatWeb.apri({}).then(() => window.prova.strumenti.seminaBase64(k, f)), [chiave, fileArchivio(ada)]);
  await semina.close();

  const pagina = await desktop(contesto);
  await pagina.setViewportSize({ width: 1280, height: 800 });
  await pagina.addInitScript(() => {
    window.__disegni = [];
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) window.__disegni.push(e.duration);
    }).observe({ type: 'measure' });
  });
  await pagina.goto(`${statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  await pagina.waitForFunction(() => document.querySelectorAll('[data-elenco="chat"] button[data-chat]').length >= 200, null, { timeout: 120000 });
  const primo = await pagina.evaluate(() => window.__disegni.filter((d) => d > 0).at(-1) ?? window.__disegni.at(-1));

  // Rows whose own content changed, and rows only moved by their list.
  await pagina.evaluate(() => {
    window.__cambiate = new Set();
    window.__spostate = 0;
    new MutationObserver((m) => {
      for (const x of m) {
        const riga = (x.target.nodeType === 1 ? x.target : x.target.parentElement)?.closest('button[data-chat]');
        if (riga) window.__cambiate.add(riga.dataset.chat);
        else if (x.type === 'childList') window.__spostate += x.addedNodes.length;
      }
    }).observe(document.querySelector('[data-elenco="chat"] .righe'), { subtree: true, childList: true, characterData: true, attributes: true });
  });
  const dopo = [];
  for (let i = 0; i < quanti; i++) {
    const prima = await pagina.evaluate(() => {
      window.__cambiate.clear();
      window.__spostate = 0;
      return window.__disegni.length;
    });
    const testo = `messaggio numero ${i}`;
    const inviato = nucleo(bruno, o, 'comando', 'invia_testo', JSON.stringify({ chat: idAda, testo }));
    if (inviato.errore) throw new Error(`invia_testo: ${inviato.errore}`);
    await pagina.waitForFunction(
      ([id, t, n]) => document.querySelector(`[data-elenco="chat"] button[data-chat="${id}"] .anteprima`)?.textContent === t && window.__disegni.length > n,
      [idBruno, testo, prima],
      { timeout: 30000 },
    );
    await new Promise((r) => setTimeout(r, 300));  // a reload that follows at once is counted too
    dopo.push(await pagina.evaluate((n) => ({ ms: Math.max(...window.__disegni.slice(n)), cambiate: window.__cambiate.size, spostate: window.__spostate }), prima));
  }

  const ordinati = dopo.map((d) => d.ms).sort((a, b) => a - b);
  console.log('chat list in headless Chromium, 200 chats x 1,000 messages, real core and server');
  console.log(`  first load: core answer to list drawn      ${primo.toFixed(1)} ms`);
  console.log(`  a new message: answer to list drawn        median ${ordinati[Math.floor(ordinati.length / 2)].toFixed(1)} ms, worst ${ordinati.at(-1).toFixed(1)} ms over ${dopo.length}`);
  console.log(`  rows redrawn per new message               ${[...new Set(dopo.map((d) => d.cambiate))].join(', ')} (rows moved: ${[...new Set(dopo.map((d) => d.spostate))].join(', ')})`);
} finally {
  await browser.close();
  await server.chiudi();
  await statico.chiudi();
  rmSync(cartella, { recursive: true, force: true });
}
