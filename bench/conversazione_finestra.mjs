// The conversation view in the real desktop window: an account holding the benchmark
// archive (199 made-up chats x 1,000 messages, and the real chat with Bruno holding 10,000)
// is opened by orvena-chat against the local server. Prints, as the page's own clock sees
// them: a click on the big chat to its last messages on screen, scrolling up to the next
// page on screen, Enter to the own bubble and to its first tick (server accepted, archive
// saved), and the memory of the process tree after opening the big chat.
// Run inside the test session:
//   bash desktop/test/sessione.sh build/desktop node bench/conversazione_finestra.mjs build/native/bench/riempi_archivio
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { coppiaConChat } from '../cli/test/telefono.mjs';
import { avviaOrvenaServer } from '../server/test/processo_server.mjs';
import { avviaConArchivio } from './finestra_archivio.mjs';
import { pssKiB, pssPerProcesso } from './pss.mjs';

const [riempi] = process.argv.slice(2);
const GIRI = Number(process.env.GIRI ?? 5);

const mediana = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const ms = (v) => `${v.toFixed(0).padStart(4)} ms`;

// Click on a chat row to its messages drawn: from the click to the frame after they appear.
const apri = (pagina, id) =>
  pagina.evaluate(async (id) => {
    const sel = `.conversazione[data-conversazione="${id}"] .riga-messaggio`;
    const t0 = performance.now();
    document.querySelector(`[data-elenco="chat"] button[data-chat="${id}"]`).click();
    await new Promise((ok) => {
      if (document.querySelector(sel)) return ok();
      const o = new MutationObserver(() => document.querySelector(sel) && (o.disconnect(), ok()));
      o.observe(document.body, { childList: true, subtree: true });
    });
    await new Promise((ok) => requestAnimationFrame(() => ok()));
    return performance.now() - t0;
  }, id);

// Scrolled to the top: to the frame after the older page is in the list.
const pagina_precedente = (pagina) =>
  pagina.evaluate(async () => {
    const lista = document.querySelector('.conversazione .messaggi');
    const righe = () => lista.querySelectorAll('.riga-messaggio').length;
    const prima = righe();
    const t0 = performance.now();
    lista.scrollTop = 0;
    await new Promise((ok) => {
      const o = new MutationObserver(() => righe() > prima && (o.disconnect(), ok()));
      o.observe(lista, { childList: true, subtree: true });
    });
    await new Promise((ok) => requestAnimationFrame(() => ok()));
    return [performance.now() - t0, righe() - prima];
  });

const cartella = mkdtempSync(join(tmpdir(), 'orvena-bench-conversazione-'));
const server = await avviaOrvenaServer('orvena://app');
let app;
try {
  const o = server.origine;
  const { ada, idBruno } = coppiaConChat(cartella, server, ['+393334440011', '+393334440012']);
  execFileSync(riempi, [ada, '199', '1000', idBruno, '10000']);

  app = await avviaConArchivio(o, ada);
  await app.pagina.waitForFunction((id) => document.querySelector(`[data-elenco="chat"] button[data-chat="${id}"]`), idBruno, { timeout: 60000 });

  // The start-up's own work first (the first synchronisation, the first save of the
  // seeded archive in pieces): the clicks are measured on a settled window.
  await new Promise((r) => setTimeout(r, 8000));
  // Opening: the big chat, then another, GIRI times; the first open (the one that shows
  // 10,000 unread messages before marking them read) is shown apart.
  const aperture = [];
  for (let i = 0; i < GIRI; i++) {
    aperture.push(await apri(app.pagina, idBruno));
    await apri(app.pagina, 'chat0');
  }
  await apri(app.pagina, idBruno);
  await new Promise((r) => setTimeout(r, 2000));
  const pss = pssKiB(app.processo.pid) / 1024;
  if (process.env.DETTAGLIO) for (const p of pssPerProcesso(app.processo.pid)) console.log(`  ${p.tipo}: ${(p.kib / 1024).toFixed(0)} MiB`);

  const pagine = [];
  for (let i = 0; i < GIRI; i++) {
    pagine.push(await pagina_precedente(app.pagina));
    await new Promise((r) => setTimeout(r, 300));
  }

  // Sending: real keys into the composer; the page notes Enter, the bubble and the tick.
  await app.pagina.evaluate(() => {
    window.__invio = {};
    document.addEventListener('keydown', (e) => e.key === 'Enter' && (window.__invio.t0 ??= performance.now()), true);
    new MutationObserver(() => {
      const v = window.__invio;
      if (!v.t0 || !v.testo) return;
      const righe = [...document.querySelectorAll('.conversazione .riga-messaggio.mia')].filter((r) => r.querySelector('.testo')?.textContent === v.testo);
      if (righe.length && !v.bolla) v.bolla = true, requestAnimationFrame(() => (v.bolla = performance.now() - v.t0));
      if (righe.some((r) => r.querySelector('.spunte[aria-label="Inviato"]')) && !v.spunta)
        v.spunta = true, requestAnimationFrame(() => (v.spunta = performance.now() - v.t0));
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  const invii = [];
  for (let i = 0; i < GIRI * 2; i++) {
    const testo = `misura ${i}`;
    await app.pagina.evaluate((t) => (window.__invio = { testo: t }), testo);
    await app.pagina.focus('.conversazione textarea');
    await app.pagina.keyboard.type(testo);
    await app.pagina.keyboard.press('Enter');
    await app.pagina.waitForFunction(() => typeof window.__invio.spunta === 'number', null, { timeout: 30000 });
    invii.push(await app.pagina.evaluate(() => [window.__invio.bolla, window.__invio.spunta]));
  }

  console.log(`conversation view in the desktop window (Xvfb, 200 chats x 1,000 + one of 10,000; medians of ${GIRI} or ${GIRI * 2})`);
  console.log(`  click to the big chat's last messages: ${ms(mediana(aperture))} (first ${ms(aperture[0])})`);
  console.log(`  scroll to the top to the older page:    ${ms(mediana(pagine.map((p) => p[0])))} (${pagine[0][1]} messages a page)`);
  console.log(`  Enter to the own bubble:               ${ms(mediana(invii.map((v) => v[0])))}`);
  console.log(`  Enter to one tick:                     ${ms(mediana(invii.map((v) => v[1])))}`);
  console.log(`  memory of the process tree:            ${pss.toFixed(0)} MiB PSS after opening the big chat`);
} finally {
  await app?.chiudi();
  await server.chiudi();
  rmSync(cartella, { recursive: true, force: true });
}
