// Benchmark page: the worker's own save path on a 5 MB file, and the core round trip.
import { apriDb, chiaveArchivio, salvaCambiati } from '../../../src/lavoratore/archivio_cifrato';
import { chatWeb } from '../../../src/ponte';

function mediana(v: number[]) {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function misura(volte: number, f: () => Promise<unknown>) {
  // The page's clock is coarse (0.1 ms), so the mean over the whole run is reported too.
  const tempi: number[] = [];
  const inizio = performance.now();
  for (let i = 0; i < volte; i++) {
    const t0 = performance.now();
    await f();
    tempi.push(performance.now() - t0);
  }
  return { media: (performance.now() - inizio) / volte, mediana: mediana(tempi), minimo: Math.min(...tempi), volte };
}

Object.assign(window, {
  misure: {
    async giroNucleo(volte: number) {
      await chatWeb.apri({ server: location.origin });
      return misura(volte, () => chatWeb.chiama({ metodo: 'stato', a: [] }));
    },
    async salvataggio(volte: number, byte: number) {
      const db = await apriDb(false);
      const chiave = await chiaveArchivio(db);
      const dati = new Uint8Array(byte);
      for (let i = 0; i < byte; i += 65536) crypto.getRandomValues(dati.subarray(i, Math.min(byte, i + 65536)));
      return misura(volte, () => salvaCambiati(db, chiave, [['stato.bin', dati]]));
    },
  },
});
