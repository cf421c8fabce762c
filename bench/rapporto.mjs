// Reading Google Benchmark JSON reports: the rows by name (aggregates left out), and a
// row's time in microseconds.
import { readFileSync } from 'node:fs';

const toMicros = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };

export const carica = (file) =>
  new Map(
    JSON.parse(readFileSync(file, 'utf8'))
      .benchmarks.filter((b) => b.run_type !== 'aggregate')
      .map((b) => [b.name, b]),
  );

export const micros = (b) => b.real_time * toMicros[b.time_unit];

// The row's name without the suffixes Google Benchmark adds.
export const nome = (name) => name.replace('/real_time', '').replace(/\/iterations:\d+/, '');

// The counters of primitive operations that mls_bench reports per row (bench/pavimento.mjs).
export const primitive = ['firme', 'verifiche', 'ed25519_byte', 'x25519', 'x25519_chiavi', 'kdf', 'hash', 'hash_byte',
  'aead', 'aead_byte'];
