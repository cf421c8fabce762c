// Prints two Google Benchmark JSON reports (native, WebAssembly) side by side.
// Usage: node bench/confronto.mjs native.json wasm.json
import { carica as load, micros, nome, primitive } from './rapporto.mjs';

const [nativeFile, wasmFile] = process.argv.slice(2);
if (!nativeFile || !wasmFile) {
  console.error('usage: node bench/confronto.mjs native.json wasm.json');
  process.exit(2);
}

const formatTime = (us) =>
  us >= 1e3 ? `${(us / 1e3).toFixed(2)} ms` : `${us.toFixed(us >= 100 ? 0 : 1)} µs`;
const formatRate = (b) => (b.bytes_per_second ? ` ${(b.bytes_per_second / 2 ** 20).toFixed(0)} MiB/s` : '');
// User counters (sizes and the like) of a benchmark, the fields Google Benchmark does not set
// itself; the counts of primitive operations are bench/pavimento.mjs's.
const standard = new Set(['name', 'family_index', 'per_family_instance_index', 'run_name', 'run_type', 'repetitions',
  'repetition_index', 'threads', 'iterations', 'real_time', 'cpu_time', 'time_unit', 'bytes_per_second',
  'items_per_second', 'label', 'error_occurred', 'error_message']);
const counters = (b) =>
  Object.entries(b).filter(([k, v]) => !standard.has(k) && typeof v === 'number')
    .filter(([k]) => !primitive.includes(k)).map(([k, v]) => `${k}=${v.toFixed(1)}`).join(' ');

const native = load(nativeFile);
const wasm = load(wasmFile);
const rows = [['benchmark', 'native', 'WebAssembly', 'wasm/native']];
for (const [name, n] of native) {
  const w = wasm.get(name);
  if (!w) continue;
  const nUs = micros(n);
  const wUs = micros(w);
  rows.push([
    nome(name),
    formatTime(nUs) + formatRate(n),
    formatTime(wUs) + formatRate(w),
    `${(wUs / nUs).toFixed(2)}x`,
  ]);
}

const notes = [...native].map(([name, b]) => [name, counters(b)]).filter(([, c]) => c);

const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => r[i].length)));
const line = (r) => r.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  ');
console.log(line(rows[0]));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const r of rows.slice(1)) console.log(line(r));
for (const [name, c] of notes) console.log(`${nome(name)}: ${c}`);
