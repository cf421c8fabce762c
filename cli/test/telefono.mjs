// The phone for page and window tests: orvena-nucleo registers an account against a real
// orvena-server (proof of work, the code from the development SMS file) and answers the
// phone's commands.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const NUCLEO = fileURLToPath(new URL('../../build/native/cli/orvena-nucleo', import.meta.url));

export function nucleo(cartella, server, ...argomenti) {
  // An attachment read back is up to 25 MiB as Base64 on one line.
  const uscita = execFileSync(NUCLEO, ['--archivio', cartella, '--server', server, ...argomenti],
    { encoding: 'utf8', maxBuffer: 128 * 1024 * 1024 });
  return JSON.parse(uscita);
}

// `server` has `origine` and `fileSms` (its development sender's file).
export function registraTelefono(cartella, server, { numero = '+393331234567', nome = 'Ada' } = {}) {
  const t = (...a) => nucleo(cartella, server.origine, ...a);
  const { sfida, bit } = t('tipizzato', 'prepara_verifica', '[]');
  const richiesta = t('tipizzato', 'richiedi_codice', JSON.stringify([numero, sfida, bit, null]));
  if (richiesta.errore) throw new Error(`richiedi_codice: ${richiesta.errore}`);
  const righe = readFileSync(server.fileSms, 'utf8').trim().split('\n').filter((r) => r.startsWith(`${numero} `));
  const codice = righe.at(-1).split(' ')[1];
  const conferma = t('tipizzato', 'conferma_codice', JSON.stringify([numero, codice, '246810', '', nome]));
  if (!conferma.ok) throw new Error(`conferma_codice: ${JSON.stringify(conferma)}`);
  return conferma;
}

// Every file of an archive folder as base64, by its name in the archive.
export function fileArchivio(cartella) {
  const tutti = (d) => readdirSync(d).flatMap((n) => (statSync(join(d, n)).isDirectory() ? tutti(join(d, n)) : [join(d, n)]));
  return Object.fromEntries(tutti(cartella).map((p) => [relative(cartella, p), readFileSync(p).toString('base64')]));
}

// Ada and Bruno registered in `cartella`/ada and /bruno, Ada's chat with Bruno open and
// Bruno synchronised into it. `numeri`: their two numbers (each test its own, since
// registration codes per number are budgeted).
export function coppiaConChat(cartella, server, [numeroAda, numeroBruno]) {
  const ada = join(cartella, 'ada'), bruno = join(cartella, 'bruno');
  registraTelefono(ada, server, { numero: numeroAda, nome: 'Ada' });
  registraTelefono(bruno, server, { numero: numeroBruno, nome: 'Bruno' });
  const idAda = nucleo(ada, server.origine, 'chiama', 'stato', '[]').id;
  const idBruno = nucleo(bruno, server.origine, 'chiama', 'stato', '[]').id;
  const aperta = nucleo(ada, server.origine, 'chiama', 'apri_chat', JSON.stringify([idBruno, 'Bruno']));
  if (aperta.errore) throw new Error(`apri_chat: ${aperta.errore}`);
  nucleo(bruno, server.origine, 'chiama', 'sincronizza', '[0]');
  return { ada, bruno, idAda, idBruno };
}
