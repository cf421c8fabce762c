#!/usr/bin/env node
// The local meeting server: `node src/principale.mjs --help`.
import { creaVerificatore } from './gettone.mjs';
import { AIUTO, OpzioniNonValide, leggiOpzioni } from './opzioni.mjs';
import { creaRegistro } from './registro.mjs';
import { creaServitore } from './servitore.mjs';
import { Stanze } from './stanze.mjs';

let opzioni;
try {
  opzioni = leggiOpzioni(process.argv.slice(2));
} catch (e) {
  if (!(e instanceof OpzioniNonValide)) throw e;
  process.stderr.write(`riunioni: ${e.message}\n${AIUTO}`);
  process.exit(2);
}
if (opzioni.aiuto) {
  process.stdout.write(AIUTO);
  process.exit(0);
}

const registro = creaRegistro();
const stanze = new Stanze(registro);
const { server, chiudi } = creaServitore({
  verifica: creaVerificatore({ chiave: opzioni.chiave, segreto: opzioni.segreto }),
  stanze,
  opzioniMedia: { ipMedia: opzioni.ipMedia, porteMedia: opzioni.porteMedia },
  prova: opzioni.prova,
  attesaRipresaMs: opzioni.attesaRipresaMs,
  registro,
});

// A bug in one room's media handling must not end the calls of all the others.
process.on('uncaughtException', (e) => registro('errore', { eccezione: e?.message ?? String(e) }));
process.on('unhandledRejection', (e) => registro('errore', { rifiuto: e?.message ?? String(e) }));

server.on('error', (e) => {
  process.stderr.write(`riunioni: ascolto non riuscito: ${e.code ?? e.message}\n`);
  process.exit(1);
});
server.listen(opzioni.porta, opzioni.indirizzo, () => {
  process.stdout.write(`pronto ${server.address().port}\n`);
  registro('ascolto', { indirizzo: opzioni.indirizzo, porta: server.address().port, prova: opzioni.prova });
});

for (const segnale of ['SIGINT', 'SIGTERM']) {
  process.once(segnale, async () => {
    await chiudi().catch(() => {});
    process.exit(0);
  });
}
