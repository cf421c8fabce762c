// The reference server on loopback for the benchmarks, with loopback trusted (held to no
// per-network, per-sender or key-package fetch limit): its process and base URL.
import { spawn } from 'node:child_process';

export async function avviaServer(server, dati) {
  const proc = spawn(server, ['--ascolta', '127.0.0.1:0', '--dati', dati, '--rete-fidata', '127.0.0.x'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const base = await new Promise((resolve, reject) => {
    let text = '';
    proc.stderr.on('data', (d) => {
      text += d;
      const m = text.match(/in ascolto su ([\d.]+:\d+)/);
      if (m) resolve(`http://${m[1]}`);
    });
    proc.on('exit', () => reject(new Error(text)));
  });
  return { proc, base };
}
