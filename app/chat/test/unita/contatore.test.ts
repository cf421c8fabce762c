/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { comeLetta, totaleNonLetti } from '../../src/shell/contatore';

test('the badge total: muted and archived chats left out, marked-unread counts one', () => {
  const adesso = 1_000_000;
  const chat = [
    { id: 'a', nonLetti: 3 },
    { id: 'b', nonLetti: 2, archiviata: true },
    { id: 'c', nonLetti: 4, silenzio: -1 },
    { id: 'd', nonLetti: 5, silenzio: adesso + 1 },
    { id: 'e', nonLetti: 6, silenzio: adesso - 1 },
    { id: 'f', daLeggere: true },
    { id: 'g', nonLetti: 0, daLeggere: true },
    { id: 'h', nonLetti: 1, daLeggere: true },
    { id: 'i', silenzio: 0 },
  ];
  assert.equal(totaleNonLetti(chat, adesso), 3 + 6 + 1 + 1 + 1);
  assert.equal(totaleNonLetti(comeLetta(chat, 'a'), adesso), 6 + 1 + 1 + 1);
  assert.equal(totaleNonLetti(comeLetta(chat, 'f'), adesso), 3 + 6 + 1 + 1);
  assert.deepEqual(comeLetta(chat, null), chat);
});
