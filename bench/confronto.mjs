// Prints two Google Benchmark JSON reports (native, WebAssembly) side by side.
// Usage: node bench/confronto.mjs native.json wasm.json
import { readFileSync } from 'node:fs';

const [nativeFile, wasmFile] = process.argv.slice(2);
if (!nativeFile || !wasmFile) {
  console.error('usage: node bench/confronto.mjs native.json wasm.json');
  process.exit(2);
}

const toMicros = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
const load = (file) =>
  new Map(
    JSON.parse(readFileSync(file, 'utf8'))
      .benchmarks.filter((b) => b.run_type !== 'aggregate')
      .map((b) => [b.name, b]),
  );

const formatTime = (us) =>
  us >= 1e3 ? `${(us / 1e3).toFixed(2)} ms` : `${us.toFixed(us >= 100 ? 0 : 1)} µs`;
const formatRate = (b) => (b.bytes_per_second ? ` ${(b.bytes_per_second / 2 ** 20).toFixed(0)} MiB/s` : '');

const native = load(nativeFile);
const wasm = load(wasmFile);
const rows = [['benchmark', 'native', 'WebAssembly', 'wasm/native']];
for (const [name, n] of native) {
  const w = wasm.get(name);
  if (!w) continue;
  const nUs = n.real_time * toMicros[n.time_unit];
  const wUs = w.real_time * toMicros[w.time_unit];
  rows.push([
    name.replace('/real_time', '').replace(/\/iterations:\d+/, ''),
    formatTime(nUs) + formatRate(n),
    formatTime(wUs) + formatRate(w),
    `${(wUs / nUs).toFixed(2)}x`,
  ]);
}

const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
const line = (r) => r.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  ');
console.log(line(rows[0]));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const r of rows.slice(1)) console.log(line(r));
