// Reading Google Benchmark JSON reports: the rows by name, a row run several times
// (--benchmark_repetitions) taken at its median time, and a row's time in microseconds.
import { readFileSync } from 'node:fs';

const toMicros = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };

export function carica(file) {
  const runs = new Map();
  // Aggregates of repeated runs write NaN for the spread of counters that are always zero.
  const text = readFileSync(file, 'utf8').replace(/\bNaN\b/g, 'null');
  for (const b of JSON.parse(text).benchmarks) {
    if (b.run_type === 'aggregate') continue;
    if (!runs.has(b.name)) runs.set(b.name, []);
    runs.get(b.name).push(b);
  }
  return new Map([...runs].map(([name, all]) => {
    const sorted = [...all].sort((x, y) => x.real_time - y.real_time);
    return [name, sorted[Math.floor(sorted.length / 2)]];
  }));
}

export const micros = (b) => b.real_time * toMicros[b.time_unit];

// The row's name without the suffixes Google Benchmark adds.
export const nome = (name) => name.replace('/real_time', '').replace(/\/iterations:\d+/, '');

// The counters of primitive operations that mls_bench reports per row (bench/pavimento.mjs).
export const primitive = ['firme', 'verifiche', 'ed25519_byte', 'x25519', 'x25519_chiavi', 'kdf', 'hash', 'hash_byte',
  'aead', 'aead_byte'];
