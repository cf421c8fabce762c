/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { controllaRubrica, INTERVALLO_RUBRICA_MS } from '../../src/shell/rubrica';

function impostazioniFinte(attivi: boolean, ultimo: number) {
  const scritti: number[] = [];
  return {
    scritti,
    avvisiIscrittiAttivi: () => attivi,
    leggiUltimoControlloRubrica: () => ultimo,
    salvaUltimoControlloRubrica: (ms: number) => void scritti.push(ms),
  };
}

test('the address-book check: every 20 hours, notices on, one notification per new entry', async () => {
  const adesso = 100 * INTERVALLO_RUBRICA_MS;
  const casi: [string, boolean, number, boolean][] = [
    ['never checked', true, 0, true],
    ['notices off', false, 0, false],
    ['exactly 20 hours ago', true, adesso - INTERVALLO_RUBRICA_MS, false],
    ['just over', true, adesso - INTERVALLO_RUBRICA_MS - 1, true],
  ];
  for (const [nome, attivi, ultimo, chiede] of casi) {
    const imp = impostazioniFinte(attivi, ultimo);
    const notifiche: string[][] = [];
    let chiesto = 0;
    await controllaRubrica(imp, {
      rubrica: async () => {
        chiesto++;
        // the time is written before asking
        assert.deepEqual(imp.scritti, [adesso]);
        return { nuovi: [{ id: '1', nome: 'Ada' }, { id: '2' }, { id: '3', nome: 'Bruno' }] };
      },
      notifica: (titolo, testo) => void notifiche.push([titolo, testo]),
      adesso: () => adesso,
    });
    assert.equal(chiesto, chiede ? 1 : 0, nome);
    assert.deepEqual(notifiche, chiede ? [['Orvena Chat', 'Ada è su Orvena Chat'], ['Orvena Chat', 'Bruno è su Orvena Chat']] : [], nome);
  }
});

test('a failing or empty address book shows nothing', async () => {
  for (const rubrica of [async () => { throw new Error('no'); }, async () => ({ trovati: [], contatti: 0 }) as { nuovi?: unknown }]) {
    const notifiche: string[] = [];
    await controllaRubrica(impostazioniFinte(true, 0), { rubrica, notifica: (_, t) => void notifiche.push(t), adesso: () => 1e12 });
    assert.deepEqual(notifiche, []);
  }
});
