// A 256 MiB large file through the local server from the real desktop window: dropped on
// the conversation (read from the File one piece at a time, sent in pieces), and a 256 MiB
// file of the command-line contact saved piece by piece through the host. Prints the
// throughput each way, the time per piece, and the page process's memory above its level
// while the file moves (the worker runs in it).
// Run inside the test session:
//   bash desktop/test/sessione.sh build/desktop node bench/grandi_finestra.mjs
import { createHash, randomBytes } from 'node:crypto';
import { createWriteStream, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { coppiaConChat, nucleo } from '../cli/test/telefono.mjs';
import { avviaOrvenaServer } from '../server/test/processo_server.mjs';
import { avviaConArchivio } from './finestra_archivio.mjs';
import { pssPerProcesso } from './pss.mjs';

const MIB = 1024 * 1024;
const BYTE = Number(process.env.MIB ?? 256) * MIB;
const PEZZI = Math.ceil(BYTE / (4 * MIB));

// Samples the renderer's PSS until stopped; answers the peak in MiB.
function campiona(pid) {
  const renderer = () => pssPerProcesso(pid).filter((p) => p.tipo === 'renderer').reduce((s, p) => s + p.kib, 0) / 1024;
  let picco = renderer();
  const timer = setInterval(() => (picco = Math.max(picco, renderer())), 100);
  return { prima: renderer(), ferma: () => (clearInterval(timer), picco) };
}

const cartella = mkdtempSync(join(tmpdir(), 'orvena-bench-grandi-'));
const server = await avviaOrvenaServer('orvena://app');
let app;
try {
  const o = server.origine;
  const { ada, bruno, idAda, idBruno } = coppiaConChat(cartella, server, ['+393334440021', '+393334440022']);
  const daBruno = (tipo, m, a) => nucleo(bruno, o, tipo, m, JSON.stringify(a));

  app = await avviaConArchivio(o, ada);
  await app.pagina.evaluate((id) => document.querySelector(`[data-elenco="chat"] button[data-chat="${id}"]`).click(), idBruno);
  await app.pagina.waitForFunction(() => document.querySelector('.conversazione textarea'));
  await new Promise((r) => setTimeout(r, 3000));

  // Up: from the drop to the own message in the list. The file is made first (a File,
  // as a picker gives it), so the memory figure is the sending's own.
  await app.pagina.evaluate(async (byte) => {
    const parti = [];
    for (let i = 0; i < byte; i += 4 * 1024 * 1024) {
      const p = new Uint8Array(Math.min(4 * 1024 * 1024, byte - i));
      for (let j = 0; j < p.length; j += 65536) crypto.getRandomValues(p.subarray(j, Math.min(p.length, j + 65536)));
      parti.push(new Blob([p]));
    }
    window.__file = new File(parti, 'grande.bin', { type: 'application/octet-stream' });
  }, BYTE);
  await new Promise((r) => setTimeout(r, 3000));
  let memoria = campiona(app.processo.pid);
  const su = await app.pagina.evaluate(async () => {
    const d = new DataTransfer();
    d.items.add(window.__file);
    const t0 = performance.now();
    document.querySelector('.conversazione').dispatchEvent(new DragEvent('drop', { dataTransfer: d, bubbles: true, cancelable: true }));
    await new Promise((ok) => {
      const guarda = () => (document.querySelector('.riga-messaggio.mia .grande-bolla') && !document.querySelector('.riga-invio-grande') ? ok() : setTimeout(guarda, 20));
      guarda();
    });
    return performance.now() - t0;
  });
  const piccoSu = memoria.ferma() - memoria.prima;

  // Down: Bruno's file, saved through the host into the window's downloads folder.
  const suo = join(cartella, 'di-bruno.bin');
  await new Promise((ok) => {
    const s = createWriteStream(suo);
    for (let i = 0; i < BYTE / MIB; i++) s.write(randomBytes(MIB));
    s.end(ok);
  });
  const { job } = daBruno('comando', 'grande_inizia', { chat: idAda, nome: 'di-bruno.bin', byte: BYTE });
  daBruno('comando', 'grande_invia_file', { job, percorso: suo });
  daBruno('comando', 'grande_fine', { job });
  await app.pagina.waitForFunction(() => document.querySelector('.riga-messaggio.altrui .grande-bolla button.primario'), null, { timeout: 60000 });
  await new Promise((r) => setTimeout(r, 2000));
  memoria = campiona(app.processo.pid);
  const giu = await app.pagina.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('.riga-messaggio.altrui .grande-bolla button.primario').click();
    await new Promise((ok) => {
      const guarda = () => (document.querySelector('.riga-messaggio.altrui .grande-bolla[data-grande="fatto"]') ? ok() : setTimeout(guarda, 20));
      guarda();
    });
    return performance.now() - t0;
  });
  const piccoGiu = memoria.ferma() - memoria.prima;
  const scaricati = join(app.casa, 'Downloads');
  const salvato = readdirSync(scaricati).find((n) => n.startsWith('di-bruno'));
  const uguale = createHash('sha256').update(readFileSync(join(scaricati, salvato))).digest('hex') ===
    createHash('sha256').update(readFileSync(suo)).digest('hex');

  const mibs = (ms) => ((BYTE / MIB) / (ms / 1000)).toFixed(1);
  console.log(`large file of ${BYTE / MIB} MiB in the desktop window (Xvfb, local server on loopback, ${PEZZI} pieces)`);
  console.log(`  up:   ${(su / 1000).toFixed(2)} s, ${mibs(su)} MiB/s, ${(su / PEZZI).toFixed(0)} ms a piece; page process peak +${piccoSu.toFixed(0)} MiB`);
  console.log(`  down: ${(giu / 1000).toFixed(2)} s, ${mibs(giu)} MiB/s, ${(giu / PEZZI).toFixed(0)} ms a piece; page process peak +${piccoGiu.toFixed(0)} MiB; saved file ${uguale ? 'identical' : 'DIFFERENT'}`);
} finally {
  await app?.chiudi();
  await server.chiudi();
  rmSync(cartella, { recursive: true, force: true });
}
