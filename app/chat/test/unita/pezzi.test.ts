/// <reference types="node" />
// Content-defined cuts of large archive files: bounded pieces, and an edit in the middle
// leaves the pieces away from it as they were.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { leggiManifesto, tagli } from '../../src/lavoratore/pezzi';

// The same bytes at every run (xorshift), so the cuts are the same too.
function casuali(n: number, seme: number): Uint8Array {
  const out = new Uint8Array(n);
  let x = seme | 0 || 1;
  for (let i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

const pezziDi = (dati: Uint8Array) => {
  const fini = tagli(dati);
  return fini.map((f, i) => Buffer.from(dati.subarray(i ? fini[i - 1] : 0, f)).toString('hex'));
};

test('cuts: bounded sizes, the whole file covered, an edit changes the pieces around it only', () => {
  const dati = casuali(4 * 1024 * 1024, 7);
  const fini = tagli(dati);
  assert.equal(fini.at(-1), dati.length);
  fini.forEach((f, i) => {
    const n = f - (i ? fini[i - 1] : 0);
    assert.ok(n <= 1024 * 1024 && (n >= 64 * 1024 || i === fini.length - 1), `piece ${i}: ${n} bytes`);
  });
  assert.ok(fini.length >= 8, `${fini.length} pieces`);

  const casi: [string, Uint8Array][] = [
    ['ten bytes inserted', new Uint8Array([...dati.subarray(0, 2_000_000), ...casuali(10, 99), ...dati.subarray(2_000_000)])],
    ['ten bytes removed', new Uint8Array([...dati.subarray(0, 2_000_000), ...dati.subarray(2_000_010)])],
    ['one byte changed', dati.map((b, i) => (i === 2_000_000 ? b ^ 1 : b))],
  ];
  const prima = new Set(pezziDi(dati));
  for (const [caso, cambiato] of casi) {
    const dopo = pezziDi(cambiato);
    const nuovi = dopo.filter((p) => !prima.has(p)).length;
    assert.ok(nuovi >= 1 && nuovi <= 2, `${caso}: ${nuovi} of ${dopo.length} pieces new`);
  }
  assert.deepEqual(tagli(new Uint8Array(0)), []);
});

test('the list of pieces: anything out of form is refused', () => {
  const id = 'a'.repeat(32), hash = 'b'.repeat(64);
  const testo = (v: unknown) => new TextEncoder().encode(JSON.stringify(v));
  assert.deepEqual(leggiManifesto(testo([[id, hash, 10]])), [{ id, hash, n: 10 }]);
  for (const v of [{}, [[id, hash]], [['../stato.bin', hash, 1]], [[id, 'x', 1]], [[id, hash, 0]], [[id, hash, 2 ** 21]]])
    assert.equal(leggiManifesto(testo(v)), null, JSON.stringify(v));
  assert.equal(leggiManifesto(new TextEncoder().encode('{')), null);
});
