// orvena-server as a process for page and window tests: a free port on 127.0.0.1, its
// own data folder, the development SMS file, a light proof of work.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('../../build/native/server/orvena-server', import.meta.url));

// `originePagina`: the page origin whose calls it admits.
export function avviaOrvenaServer(originePagina, altri = []) {
  const dati = mkdtempSync(join(tmpdir(), 'orvena-server-'));
  const fileSms = join(dati, 'sms.txt');
  const processo = spawn(
    SERVER,
    ['--ascolta', '127.0.0.1:0', '--dati', join(dati, 'server.sqlite'), '--origine-pagina', originePagina,
      '--file-sms', fileSms, '--bit-prova', '8', ...altri],
    { stdio: ['ignore', 'ignore', 'pipe'] },
  );
  return new Promise((ok, ko) => {
    let errori = '';
    processo.stderr.on('data', (d) => {
      errori += d;
      const m = /in ascolto su ([\d.]+:\d+)/.exec(errori);
      if (m) ok({ origine: `http://${m[1]}`, fileSms, chiudi: () => chiudiProcesso(processo, dati) });
    });
    processo.on('exit', (codice) => ko(new Error(`orvena-server uscito (${codice}): ${errori}`)));
  });
}

function chiudiProcesso(processo, dati) {
  return new Promise((ok) => {
    processo.once('exit', () => {
      rmSync(dati, { recursive: true, force: true });
      ok();
    });
    processo.kill('SIGTERM');
  });
}

