/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  durataTimer, filtroValido, menzioneInCorso, nelFiltro, menzioniRimaste, primoIndirizzo, proposteMenzione, puoEliminarePerTutti,
  puoModificare, scegliMenzione, stampaGiorno, unisciPagina,
} from '../../src/conversazione/regole_conversazione';
import type { Messaggio } from '../../src/conversazione/tipi';

const ADESSO = new Date(2026, 11, 14, 12, 0).getTime();
const MIN = 60_000, ORA = 3_600_000;
const mio = (fa: number, altro: Partial<Messaggio> = {}): Messaggio => ({ id: 'm', tipo: 'testo', mio: true, testo: 'ciao', ts: ADESSO - fa, ...altro });

test('edit within 15 minutes (any time in the saved chat), delete for everybody up to 60 hours', () => {
  const modifica: [Messaggio, boolean, boolean][] = [
    [mio(14 * MIN), false, true],
    [mio(16 * MIN), false, false],
    [mio(16 * MIN), true, true],
    [mio(1 * MIN, { mio: false }), false, false],
    [mio(1 * MIN, { eliminato: true }), false, false],
    [mio(1 * MIN, { tipo: 'foto', testo: '' }), false, false],
    [mio(1 * MIN, { tipo: 'foto', testo: 'didascalia' }), false, true],
  ];
  for (const [m, salvati, atteso] of modifica) assert.equal(puoModificare(m, ADESSO, salvati, true), atteso, JSON.stringify(m));
  assert.equal(puoModificare(mio(MIN), ADESSO, false, false), false);

  const tutti: [number, boolean, boolean][] = [[59 * ORA, false, true], [60 * ORA, false, true], [61 * ORA, false, false], [MIN, true, false]];
  for (const [fa, salvati, atteso] of tutti) assert.equal(puoEliminarePerTutti(mio(fa), ADESSO, salvati), atteso, `${fa / ORA} h`);
  assert.equal(puoEliminarePerTutti(mio(MIN, { mio: false }), ADESSO, false), false);
});

test('mentions: the partial name, proposals, the choice, and only those still in the text are sent', () => {
  assert.equal(menzioneInCorso('ciao @an'), 'an');
  assert.equal(menzioneInCorso('@'), '');
  assert.equal(menzioneInCorso('mail@an'), null);
  assert.equal(menzioneInCorso('ciao @an '), null);
  const membri = [{ id: 'io', nome: 'Anna' }, { id: 'a', nome: 'Andrea' }, { id: 'b', nome: 'anita' }, { id: 'c', nome: 'Bruno' }];
  assert.deepEqual(proposteMenzione('AN', membri, 'io').map((m) => m.id), ['a', 'b']);
  assert.equal(scegliMenzione('ciao @an', 'Andrea'), 'ciao @Andrea ');
  const scelte = new Map([['a', 'Andrea'], ['b', 'anita']]);
  assert.deepEqual(menzioniRimaste('ciao @Andrea come va', scelte), ['a']);
});

test('links, day stamps, the timer line and older pages', () => {
  assert.equal(primoIndirizzo('vedi (https://esempio.it/a_b).'), 'https://esempio.it/a_b');
  assert.equal(primoIndirizzo('niente qui'), null);
  assert.equal(stampaGiorno(ADESSO - ORA, ADESSO, 'it-IT', 'Oggi', 'Ieri'), 'Oggi · 14 DIC');
  assert.equal(stampaGiorno(ADESSO - 24 * ORA, ADESSO, 'it-IT', 'Oggi', 'Ieri'), 'Ieri · 13 DIC');
  assert.equal(stampaGiorno(ADESSO - 72 * ORA, ADESSO, 'it-IT', 'Oggi', 'Ieri'), 'venerdì 11 dicembre');
  assert.deepEqual([86_400, 172_800, 3_600, 7_200, 300].map(durataTimer), ['1 giorno', '2 giorni', '1 ora', '2 ore', '5 minuti']);
  const m = (id: string) => ({ id, tipo: 'testo' });
  assert.deepEqual(unisciPagina([m('a'), m('b')], [m('b'), m('c')]).map((x) => x.id), ['a', 'b', 'c']);
});

test('topics: a filter that no longer exists falls back to all; the general topic holds messages without one', () => {
  const argomenti = [{ id: 't1' }];
  assert.deepEqual(['tutti', '', 't1', 't2'].map((f) => filtroValido(f, argomenti)), ['tutti', '', 't1', 'tutti']);
  const m = (argomento?: string) => ({ id: 'x', tipo: 'testo', argomento });
  assert.deepEqual([nelFiltro(m(), ''), nelFiltro(m('t1'), ''), nelFiltro(m('t1'), 't1'), nelFiltro(m(), 'tutti')], [true, false, true, true]);
});
