/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cartelleDi, chatMostrate, chipDi, evidenzia, iniziali, indiceColore, leggiElenco, muoviEvidenza, oraElenco,
  riusaUguali, type Filtro, type VoceChat,
} from '../../src/elenco/regole_elenco';

const ADESSO = new Date(2026, 11, 14, 12, 0).getTime();
const v = (id: string, altro: Partial<VoceChat> = {}): VoceChat => ({ id, nome: id, tipo: 'diretta', ...altro });

const CHAT: VoceChat[] = [
  v('salvati', { tipo: 'salvati', nome: 'Messaggi salvati' }),
  v('ada', { nonLetti: 2, nomeUtente: 'ada_l' }),
  v('bea', { daLeggere: true, preferita: true }),
  v('gruppo', { tipo: 'gruppo', nome: 'Gita' }),
  v('canale', { tipo: 'gruppo', canale: true, nome: 'Notizie' }),
  v('bot', { bot: true, nome: 'Meteo' }),
  v('arch', { archiviata: true, preferita: true, nome: 'Archivio Pref', nonLetti: 1 }),
  v('muta', { archiviata: true, nonLetti: 4, silenzio: -1 }),
  v('segreta', { bloccataChat: true, nome: 'Segreta', preferita: true }),
];
const LISTE = [{ id: 'l1', nome: 'Lavoro', chat: ['gruppo', 'segreta', 'arch'] }];

test('what the list shows: filters, archive and locked chats, search', () => {
  const casi: [Filtro, string, string[]][] = [
    ['tutte', '', ['salvati', 'ada', 'bea', 'gruppo', 'canale', 'bot']],
    ['nonlette', '', ['ada', 'bea']],
    ['preferite', '', ['bea']],  // the archived favourite waits for search text
    ['gruppi', '', ['gruppo']],
    ['canali', '', ['canale']],
    ['bot', '', ['bot']],
    ['L:l1', '', ['gruppo']],
    ['L:sparita', '', []],
    ['preferite', 'arch', ['arch']],  // searching reaches the archive
    ['tutte', 'ADA_', ['ada']],       // by user name too
    ['tutte', 'segr', []],            // a locked chat never
    ['tutte', '  ', ['salvati', 'ada', 'bea', 'gruppo', 'canale', 'bot']],
  ];
  for (const [filtro, testo, attese] of casi)
    assert.deepEqual(chatMostrate(CHAT, filtro, testo, LISTE).map((c) => c.id), attese, `${filtro} «${testo}»`);
});

test('chips and folder rows', () => {
  assert.deepEqual(chipDi(CHAT, LISTE).map((c) => [c.filtro, c.conteggio]), [
    ['tutte', undefined], ['nonlette', 2], ['preferite', undefined], ['gruppi', undefined],
    ['canali', undefined], ['bot', undefined], ['L:l1', undefined],
  ]);
  assert.deepEqual(chipDi([v('a')], []).map((c) => c.filtro), ['tutte', 'nonlette', 'preferite', 'gruppi']);

  // Unread archived chats that are not muted, highlighted; else how many are archived.
  assert.deepEqual(cartelleDi(CHAT, 'tutte', false, ADESSO), { bloccate: 1, archiviate: { numero: 1, evidenziata: true } });
  const letti = CHAT.map((c) => (c.id === 'arch' ? { ...c, nonLetti: 0 } : c));
  assert.deepEqual(cartelleDi(letti, 'tutte', true, ADESSO), { bloccate: null, archiviate: { numero: 2, evidenziata: false } });
  // Muted until a time gone by counts as not muted.
  const scaduta = letti.map((c) => (c.id === 'muta' ? { ...c, silenzio: ADESSO - 1 } : c));
  assert.deepEqual(cartelleDi(scaduta, 'tutte', false, ADESSO).archiviate, { numero: 1, evidenziata: true });
  assert.equal(cartelleDi(CHAT, 'gruppi', false, ADESSO).archiviate, null);
});

test('initials and their colour', () => {
  const casi: [string, string][] = [
    ['Ada', 'A'], ['bruno rossi', 'BR'], ['  Anna Maria Verdi ', 'AV'], ['@ugo', 'U'], ['+39 333', '#'],
    ['', '?'], ['@', '?'], ['élodie', 'É'], ['😀 Festa', '😀F'],
  ];
  for (const [nome, attese] of casi) assert.equal(iniziali(nome), attese, nome);
  // FNV-1a of the UTF-16 units, modulo 7.
  assert.deepEqual(['Ada', 'Bruno Rossi', 'Zoë', ''].map(indiceColore), [0, 2, 0, 2]);
});

test('search highlights: word starts, accents and case aside, cut 30 characters before the first hit', () => {
  const pezzi = (testo: string, q: string) => evidenzia(testo, q).map((p) => (p.trovato ? `[${p.testo}]` : p.testo)).join('');
  assert.equal(pezzi('Città e cittadini', 'citta'), '[Città] e [citta]dini');
  assert.equal(pezzi('amicizia, camicia', 'mic'), 'amicizia, camicia');
  assert.equal(pezzi('Ci vediamo al Caffè Nero', 'caffe nero'), 'Ci vediamo al [Caffè] [Nero]');
  const lungo = `${'x'.repeat(50)} trovato qui`;
  assert.equal(pezzi(lungo, 'trov'), `…${'x'.repeat(29)} [trov]ato qui`);
  assert.equal(pezzi('<img src=x onerror=1>', 'img'), '<[img] src=x onerror=1>');
});

test('times, highlight moves, and records that did not change keep their object', () => {
  const ore = (giorni: number, h = 9) => new Date(2026, 11, 14 - giorni, h, 5).getTime();
  assert.equal(oraElenco(ore(0), ADESSO, 'ieri'), '09:05');
  assert.equal(oraElenco(ore(1, 23), ADESSO, 'ieri'), 'ieri');
  assert.equal(oraElenco(ore(7), ADESSO, 'ieri'), '07/12');
  assert.equal(oraElenco(undefined, ADESSO, 'ieri'), '');

  assert.deepEqual([muoviEvidenza(-1, 1, 3), muoviEvidenza(-1, -1, 3), muoviEvidenza(2, 1, 3), muoviEvidenza(0, -1, 3), muoviEvidenza(-1, 1, 0)], [0, 2, 2, 0, -1]);

  const vecchie = [v('a', { nonLetti: 1 }), v('b')];
  const nuove = riusaUguali(vecchie, [v('b'), v('a', { nonLetti: 2 }), v('c')]);
  assert.equal(nuove[0], vecchie[1]);
  assert.notEqual(nuove[1], vecchie[0]);

  const letto = leggiElenco({ chat: [{ id: 'a', nome: 7 }, { nome: 'senza id' }, null], liste: [{ id: 'l', nome: 'L', chat: ['a', 3] }], codiceBloccate: true });
  assert.deepEqual(letto, { chat: [{ id: 'a', nome: '' }], liste: [{ id: 'l', nome: 'L', chat: ['a'] }], bloccateNascoste: false, codiceBloccate: true });
});
