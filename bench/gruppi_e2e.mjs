// Groups end to end: starts the reference server on loopback with 1,002 accounts made by
// its operator command, then runs gruppi_bench natively and in WebAssembly against it.
// Usage: node bench/gruppi_e2e.mjs SERVER NATIVE_BENCH WASM_BENCH_JS OUT_DIR
// ORVENA_BENCH_TMP puts the server's database elsewhere (/dev/shm: without the disk's
// flush time); ORVENA_BENCH_FILTRO runs only the matching rows, once, in WebAssembly.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { avviaServer } from './server_locale.mjs';

const [server, nativo, wasm, out] = process.argv.slice(2);
if (!server || !nativo || !wasm || !out) {
  console.error('usage: node bench/gruppi_e2e.mjs SERVER NATIVE_BENCH WASM_BENCH_JS OUT_DIR');
  process.exit(2);
}
const dir = mkdtempSync(join(process.env.ORVENA_BENCH_TMP || tmpdir(), 'orvena-gruppi-'));
const dati = join(dir, 'dati.sqlite');
const account = [];
for (let i = 0; i < 1002; i++)
  account.push(JSON.parse(execFileSync(server, ['--dati', dati, 'crea-account'], { encoding: 'utf8' })));
const fileAccount = join(dir, 'account.json');
writeFileSync(fileAccount, JSON.stringify(account));

// Loopback is trusted: the creator fetches 1,000 accounts' key packages per group.
const { proc, base } = await avviaServer(server, dati);

const env = { ...process.env, ORVENA_BENCH_SERVER: base, ORVENA_BENCH_ACCOUNT: fileAccount };
const run = (cmd, args) => new Promise((resolve, reject) => {
  const p = spawn(cmd, args, { env, stdio: ['ignore', 'ignore', 'inherit'] });
  p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} exited with ${code}`))));
});
const opzioni = (nome) => ['--benchmark_repetitions=3', `--benchmark_out=${join(out, nome)}`, '--benchmark_out_format=json'];
try {
  console.error('running gruppi_bench natively...');
  await run(nativo, opzioni('gruppi_bench.native.json'));
  console.error('running gruppi_bench in WebAssembly (node)...');
  await run(process.execPath, ['--no-experimental-fetch', wasm, ...opzioni('gruppi_bench.wasm.json'), ...(process.env.ORVENA_BENCH_FILTRO ? [`--benchmark_filter=${process.env.ORVENA_BENCH_FILTRO}`, '--benchmark_repetitions=1'] : [])]);
} finally {
  proc.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
