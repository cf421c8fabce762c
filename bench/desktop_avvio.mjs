// The desktop host from start to a usable page: time from starting orvena-chat to the
// page's load event and to the core being open (the keyring key, the worker, the
// WebAssembly core), and the memory of the whole process tree (PSS) once open.
// Run inside the test session: bash desktop/test/sessione.sh build/desktop node bench/desktop_avvio.mjs
import { attendiFase, avviaApp, nuovaCasa } from '../desktop/test/finestra/ambiente.mjs';
import { pssKiB } from './pss.mjs';

const giri = Number(process.env.GIRI ?? 5);
const risultati = [];
for (let i = 0; i < giri; i++) {
  const casa = nuovaCasa();
  const inizio = Date.now();
  const app = await avviaApp({ casa });
  try {
    // A fresh home has no account: the core is open when the signed-out place shows.
    await attendiFase(app.pagina, 'fuori', 60000);
    const tempi = await app.pagina.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      return { origine: performance.timeOrigin, caricata: nav.loadEventEnd, pronta: performance.now() };
    });
    // Let start-up work settle before reading memory.
    await new Promise((r) => setTimeout(r, 2000));
    risultati.push({
      caricata: tempi.origine + tempi.caricata - inizio,
      pronta: tempi.origine + tempi.pronta - inizio,
      pss: pssKiB(app.processo.pid) / 1024,
    });
  } finally {
    await app.chiudi();
  }
}
const mediana = (k) => risultati.map((r) => r[k]).sort((a, b) => a - b)[Math.floor(risultati.length / 2)];
console.log(`desktop host start-up (Xvfb, ${giri} fresh starts, medians)`);
console.log(`  start to first page load:   ${mediana('caricata').toFixed(0)} ms`);
console.log(`  start to core open:         ${mediana('pronta').toFixed(0)} ms (first start: a new key and archive)`);
console.log(`  memory of the process tree: ${mediana('pss').toFixed(0)} MiB PSS`);
