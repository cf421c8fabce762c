/// <reference types="node" />
// The panels that start a conversation: what they accept from the core's answers and the
// texts they build from them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { impostaLingua } from '../../src/lingua/lingua';
import { ErroreRisposta } from '../../src/ponte/errore';
import {
  avvisoNonAggiunti, etichettaCrea, filtraInvitabili, gruppiCollegabili, idChat, leggiContatti, leggiRubrica,
  leggiTrovato, MAX_INVITABILI, nomeTrovato,
} from '../../src/nuove/regole';

const ADA = 'a1b2c3d4e5f60718293a4b5c6d7e8f90';
const BRUNO = 'b1b2c3d4e5f60718293a4b5c6d7e8f90';
const CARLA = 'c1b2c3d4e5f60718293a4b5c6d7e8f90';

const nonValida = (e: unknown) => e instanceof ErroreRisposta && e.message === 'risposta del server non valida';

test('the creation button counts the user once someone is chosen', () => {
  impostaLingua('it');
  assert.deepEqual([0, 1, 2, 9].map(etichettaCrea), ['Crea il gruppo', 'Crea il gruppo (2)', 'Crea il gruppo (3)', 'Crea il gruppo (10)']);
  impostaLingua('en');
  assert.deepEqual([0, 2].map(etichettaCrea), ['Create group', 'Create group (3)']);
  impostaLingua('it');
});

test('the toast about people a new group could not take in', () => {
  const nomi: Record<string, string> = { [ADA]: 'Ada', [BRUNO]: '+393331112222', [CARLA]: '@carla' };
  const nomeDi = (id: string) => nomi[id] ?? id;
  const invitato = " non può essere aggiunto per la sua privacy: gli abbiamo mandato il link d'invito in privato.";
  const invitati = " non possono essere aggiunti per la loro privacy: gli abbiamo mandato il link d'invito in privato.";
  const escluso = " non può essere aggiunto per la sua privacy: chiedi a un amministratore di mandargli il link d'invito.";
  const esclusi = " non possono essere aggiunti per la loro privacy: chiedi a un amministratore di mandargli il link d'invito.";
  const casi: [unknown, string | null][] = [
    [{ invitati: [], non_aggiunti: [] }, null],
    [{ id: 'g:1' }, null],
    [null, null],
    [{ invitati: 'Ada', non_aggiunti: {} }, null],
    [{ invitati: [ADA], non_aggiunti: [] }, `Ada${invitato}`],
    [{ invitati: [ADA, BRUNO, CARLA] }, `Ada, +393331112222, @carla${invitati}`],
    [{ non_aggiunti: [CARLA] }, `@carla${escluso}`],
    [{ non_aggiunti: [ADA, CARLA] }, `Ada, @carla${esclusi}`],
    [{ invitati: [BRUNO], non_aggiunti: [ADA, CARLA] }, `+393331112222${invitato} Ada, @carla${esclusi}`],
    // Entries that are not ids are skipped; an id nobody chose shows as itself.
    [{ invitati: [7, null, '', ADA], non_aggiunti: ['ffff'] }, `Ada${invitato} ffff${escluso}`],
  ];
  for (const [risposta, atteso] of casi) assert.equal(avvisoNonAggiunti(risposta, nomeDi), atteso, JSON.stringify(risposta));
});

test('a person found by the search: checked fields, the name it goes by', () => {
  assert.deepEqual(leggiTrovato({ id: ADA, numero: '+393331234567', nomeUtente: null }), {
    id: ADA, numero: '+393331234567', nomeUtente: null, ufficiale: false,
  });
  // Fields that do not fit their form are dropped, not shown.
  assert.deepEqual(leggiTrovato({ id: ADA, numero: '<b>1</b>', nomeUtente: '<img src=x>', ufficiale: 'sì' }), {
    id: ADA, numero: null, nomeUtente: null, ufficiale: false,
  });
  assert.deepEqual(leggiTrovato({ id: ADA, numero: null, nomeUtente: 'ada.rossi', ufficiale: true }), {
    id: ADA, numero: null, nomeUtente: 'ada.rossi', ufficiale: true,
  });
  for (const r of [null, [], 'x', {}, { id: '' }, { id: '../chat' }, { id: 'x'.repeat(65) }, { id: 42 }])
    assert.throws(() => leggiTrovato(r), nonValida, JSON.stringify(r));

  const nomi: [{ numero: string | null; nomeUtente: string | null }, string, string][] = [
    [{ numero: '+393331234567', nomeUtente: 'ada' }, '@ada', '+393331234567'],
    [{ numero: null, nomeUtente: 'ada' }, '@Ada', '@ada'],
    [{ numero: null, nomeUtente: null }, '  333 1234 567 ', '333 1234 567'],
  ];
  for (const [trovato, scritto, atteso] of nomi) assert.equal(nomeTrovato(trovato, scritto), atteso);
});

test('the chat id of an answer', () => {
  assert.equal(idChat({ id: 'g:abcd', tipo: 'gruppo' }), 'g:abcd');
  for (const r of [null, {}, { id: '' }, { id: 5 }, { id: 'x'.repeat(201) }]) assert.throws(() => idChat(r), nonValida);
});

test('contacts for the pickers: valid ids once, names cleaned', () => {
  assert.deepEqual(
    leggiContatti({
      contatti: [
        { id: ADA, nome: ' Ada\u202e Rossi\u0007 ' },
        { id: ADA, nome: 'Ada di nuovo' },
        { id: 'non valido!', nome: 'X' },
        { id: BRUNO, nome: '', nomeUtente: 'bruno' },
        { id: CARLA },
        'Carla',
      ],
    }),
    [
      { id: ADA, nome: 'Ada Rossi' },
      { id: BRUNO, nome: '@bruno' },
      { id: CARLA, nome: CARLA },
    ],
  );
  assert.deepEqual(leggiContatti({ contatti: 'tutti' }), []);
  assert.deepEqual(leggiContatti(null), []);
});

test('the address book answer: people on Orvena Chat and people to invite', () => {
  assert.deepEqual(leggiRubrica({ trovati: [], contatti: 0 }), { trovati: [], nonIscritti: [] });
  assert.deepEqual(
    leggiRubrica({
      trovati: [
        { id: ADA, nome: 'Ada', numero: '+393331234567', nomeUtente: 'ada' },
        { id: ADA, nome: 'Ada bis', numero: '+393331234567' },
        { id: 'x y', nome: 'Nessuno' },
        { id: BRUNO, nome: '', numero: '+393337654321', nomeUtente: null },
      ],
      nonIscritti: [{ nome: 'Carla', numero: '+393339999999' }, { nome: '', numero: '+441234567890' }, { nome: 'Senza', numero: '12' }],
    }),
    {
      trovati: [
        { id: ADA, nome: 'Ada', numero: '+393331234567', nomeUtente: 'ada', ufficiale: false },
        { id: BRUNO, nome: '+393337654321', numero: '+393337654321', nomeUtente: null, ufficiale: false },
      ],
      nonIscritti: [{ nome: 'Carla', numero: '+393339999999' }, { nome: '+441234567890', numero: '+441234567890' }],
    },
  );
  assert.throws(() => leggiRubrica('[]'), nonValida);
});

test('the invite list: filtered by name or number, at most 200 rows', () => {
  const lista = [
    { nome: 'Ada Rossi', numero: '+393331234567' },
    { nome: 'Bruno', numero: '+393337654321' },
    { nome: 'Àlvaro', numero: '+34600111222' },
  ];
  const casi: [string, string[]][] = [
    ['', ['Ada Rossi', 'Bruno', 'Àlvaro']],
    ['  ', ['Ada Rossi', 'Bruno', 'Àlvaro']],
    ['ROSSI', ['Ada Rossi']],
    ['àl', ['Àlvaro']],
    ['333 765', ['Bruno']],
    ['+34', ['Àlvaro']],
    ['zz', []],
  ];
  for (const [filtro, nomi] of casi) assert.deepEqual(filtraInvitabili(lista, filtro).map((c) => c.nome), nomi, filtro);
  const tanti = Array.from({ length: 250 }, (_, i) => ({ nome: `C${i}`, numero: `+3933300${String(i).padStart(5, '0')}` }));
  assert.equal(filtraInvitabili(tanti, '').length, MAX_INVITABILI);
  assert.equal(filtraInvitabili(tanti, 'C24').length, 11);
});

test('groups a new community can link: active, in no community, not channels', () => {
  const base = { tipo: 'gruppo', attiva: true, community: null, canale: false };
  const elenco = {
    chat: [
      { ...base, id: 'g:1', nome: 'Classe', foto: 'f1' },
      { ...base, id: 'g:2', nome: 'Uscito', attiva: false },
      { ...base, id: 'g:3', nome: 'In una community', community: 'abcd' },
      { ...base, id: 'g:4', nome: 'Canale', canale: true },
      { ...base, id: ADA, nome: 'Ada', tipo: 'diretta' },
      { ...base, id: 'salvati', nome: 'Messaggi salvati', tipo: 'salvati' },
      { ...base, id: 'g:5', nome: 'Condominio', community: '' },
      { ...base, id: 'g:6', nome: '' },
      { ...base, id: 7, nome: 'Senza id' },
      'g:8',
    ],
  };
  assert.deepEqual(gruppiCollegabili(elenco), [
    { id: 'g:1', nome: 'Classe', foto: 'f1' },
    { id: 'g:5', nome: 'Condominio' },
    { id: 'g:6', nome: 'g:6' },
  ]);
  assert.deepEqual(gruppiCollegabili({ chat: null }), []);
});
