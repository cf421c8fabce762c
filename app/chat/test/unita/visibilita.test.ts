/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Visibilita } from '../../src/shell/visibilita';

test('hidden with the lock on: veil, and a relock only after more than 10 s', () => {
  for (const [lontano, blocco, attesi] of [
    [10_000, true, ['diag:app in background', 'velo:true', 'diag:app attiva', 'velo:false', 'tornata']],
    [10_001, true, ['diag:app in background', 'velo:true', 'diag:app attiva', 'velo:false', 'blocca', 'tornata']],
    [60_000, false, ['diag:app in background', 'diag:app attiva', 'velo:false', 'tornata']],
  ] as const) {
    const eventi: string[] = [];
    let ora = 0;
    const v = new Visibilita({
      bloccoAttivo: () => blocco,
      diagnostica: (e) => eventi.push(`diag:${e}`),
      velo: (a) => eventi.push(`velo:${a}`),
      blocca: () => eventi.push('blocca'),
      tornata: () => eventi.push('tornata'),
      adesso: () => ora,
    });
    v.cambia(false);
    ora += lontano;
    v.cambia(true);
    assert.deepEqual(eventi, attesi, `${lontano} ${blocco}`);
  }
});
