/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chatVicina, limitaLarghezza } from '../../src/shell/elenco_largo';

test('list width: 300 to 520, and the conversation keeps 300 px (plus the info column)', () => {
  const casi: [number, number, boolean, number][] = [
    [360, 1400, false, 360],
    [200, 1400, false, 300],
    [700, 1400, false, 520],
    [500, 1024, false, 500],
    [500, 1024, true, 300],   // 1024 - 64 - 300 - 360 = 300
    [450, 1200, true, 450],   // bound 476
    [490, 1200, true, 476],
    [480, 800, false, 436],
    [520, 600, false, 300],   // too narrow: the minimum wins
    [333.6, 1400, false, 334],
  ];
  for (const [px, layout, info, atteso] of casi) assert.equal(limitaLarghezza(px, layout, info), atteso, `${px} ${layout} ${info}`);
});

test('Alt/Ctrl+arrow: first or last with nothing open, neighbours without wrapping', () => {
  const ids = ['a', 'b', 'c'];
  const casi: [string | null, 'su' | 'giu', string | null][] = [
    [null, 'giu', 'a'],
    [null, 'su', 'c'],
    ['b', 'su', 'a'],
    ['b', 'giu', 'c'],
    ['a', 'su', null],
    ['c', 'giu', null],
    ['x', 'giu', 'a'],  // the open chat is not in this list
  ];
  for (const [aperta, verso, atteso] of casi) assert.equal(chatVicina(ids, aperta, verso), atteso, `${aperta} ${verso}`);
  assert.equal(chatVicina([], null, 'giu'), null);
});
