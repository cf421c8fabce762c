// How close the MLS operations come to their floor: the primitive operations one run of a
// row performed (the counters mls_bench reports) priced with the crypto benchmark's own
// per-operation figures from the same build, next to the measured time. Signatures and
// verifications are priced per call (a 256-byte message) plus SHA-512 over the bytes
// they hash; hashes, HMAC/HKDF and AES-GCM per call plus per byte.
// Usage: node bench/pavimento.mjs cripto.native.json mls.native.json cripto.wasm.json mls.wasm.json
import { carica, micros, nome, primitive } from './rapporto.mjs';

const files = process.argv.slice(2);
if (files.length !== 4) {
  console.error('usage: node bench/pavimento.mjs cripto.native.json mls.native.json cripto.wasm.json mls.wasm.json');
  process.exit(2);
}

const load = (file) => new Map([...carica(file)].map(([name, b]) => [nome(name), b]));

// Microseconds per counted operation, from the crypto benchmark of one build.
function prezzi(cripto) {
  const t = (name) => {
    const b = cripto.get(name);
    if (!b) throw new Error(`missing ${name} in the crypto report`);
    return b;
  };
  return {
    firme: micros(t('Ed25519Sign')),
    verifiche: micros(t('Ed25519Verify')),
    ed25519_byte: 1e6 / t('Sha512Hash/16').bytes_per_second,
    x25519: micros(t('X25519Derive')),
    x25519_chiavi: micros(t('X25519Public')),
    kdf: micros(t('HkdfExpand32')),
    hash: micros(t('Sha256Piccolo')),
    hash_byte: 1e6 / t('Sha256Hash/16').bytes_per_second,
    aead: micros(t('Aes128GcmPiccolo')),
    aead_byte: 1e6 / t('Aes128GcmSeal/16').bytes_per_second,
  };
}

const rows = [];
const builds = [
  ['native', load(files[0]), load(files[1])],
  ['WebAssembly', load(files[2]), load(files[3])],
];
const floors = builds.map(([, cripto]) => prezzi(cripto));
const [, , mlsNative] = builds[0];
const fmt = (us) => (us >= 1e3 ? `${(us / 1e3).toFixed(2)} ms` : `${us.toFixed(0)} µs`);
for (const [name, b] of mlsNative) {
  if (b.firme === undefined) continue;  // rows without counters (sizes)
  const cells = [name];
  builds.forEach(([, , mls], i) => {
    const r = mls.get(name);
    if (!r) return cells.push('-', '-', '-');
    const floor = Object.entries(floors[i]).reduce((sum, [k, price]) => sum + (r[k] ?? 0) * price, 0);
    cells.push(fmt(micros(r)), fmt(floor), `${(micros(r) / floor).toFixed(2)}x`);
  });
  rows.push(cells);
}
const header = ['operation', 'native', 'floor', 'ratio', 'WebAssembly', 'floor', 'ratio'];
const all = [header, ...rows];
const widths = header.map((_, i) => Math.max(...all.map((r) => r[i].length)));
const line = (r) => r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
console.log(line(header));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const r of rows) console.log(line(r));
console.log('\nprimitive operations of one run (native build):');
for (const [name, b] of mlsNative)
  if (b.firme !== undefined) console.log(`  ${name}: ${primitive.map((k) => `${k}=${Math.round(b[k])}`).join(' ')}`);
