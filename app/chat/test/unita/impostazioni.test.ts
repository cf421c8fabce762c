/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { creaImpostazioni, type AvvisoCollegamento, type Deposito } from '../../src/shell/impostazioni';

class DepositoFinto implements Deposito {
  voci = new Map<string, string>();
  getItem(chiave: string): string | null {
    return this.voci.get(chiave) ?? null;
  }
  setItem(chiave: string, valore: string): void {
    this.voci.set(chiave, String(valore));
  }
  removeItem(chiave: string): void {
    this.voci.delete(chiave);
  }
  get length(): number {
    return this.voci.size;
  }
  key(indice: number): string | null {
    return [...this.voci.keys()][indice] ?? null;
  }
}

const guasto: Deposito = {
  getItem: () => { throw new Error('SecurityError'); },
  setItem: () => { throw new Error('QuotaExceededError'); },
  removeItem: () => { throw new Error('SecurityError'); },
  get length(): number { throw new Error('SecurityError'); },
  key: () => { throw new Error('SecurityError'); },
};

function con(voci: Record<string, string> = {}) {
  const d = new DepositoFinto();
  for (const [k, v] of Object.entries(voci)) d.voci.set(k, v);
  return { d, imp: creaImpostazioni(() => d) };
}

test('forgetting everything removes every key of the product and nothing else', () => {
  const { d, imp } = con({ 'divodiDira.tema': '{}', 'divodiDira.tt.abc': 'ciao', 'orvena.storie.visore': 'cartolina', 'altro': '1' });
  imp.dimenticaTutto();
  assert.deepEqual([...d.voci.keys()], ['altro']);
  creaImpostazioni(() => guasto).dimenticaTutto();  // a blocked store: nothing thrown
});

const PREDEFINITE = ['👍', '❤️', '😂', '😮', '😢', '🙏'];
const SEI = ['🔥', '🎉', '👀', '💯', '🤔', '👏'];

test('stored values read back, malformed or missing ones give the default', () => {
  const casi: [string, string | undefined, (i: ReturnType<typeof creaImpostazioni>) => unknown, unknown][] = [
    ['divodiDira.tema', undefined, (i) => i.leggiTema(), { modo: 'sistema', accento: '' }],
    ['divodiDira.tema', '{"modo":"scuro","accento":"#1f6feb"}', (i) => i.leggiTema(), { modo: 'scuro', accento: '#1f6feb' }],
    ['divodiDira.tema', '{"modo":"chiaro","accento":"#AbC"}', (i) => i.leggiTema(), { modo: 'chiaro', accento: '#AbC' }],
    ['divodiDira.tema', '{"modo":"buio","accento":"red"}', (i) => i.leggiTema(), { modo: 'sistema', accento: '' }],
    ['divodiDira.tema', '{"modo":"scuro","accento":"#12345"}', (i) => i.leggiTema(), { modo: 'scuro', accento: '' }],
    ['divodiDira.tema', '{"modo":"scuro","accento":"#1f6feb;x"}', (i) => i.leggiTema(), { modo: 'scuro', accento: '' }],
    ['divodiDira.tema', '{"modo":', (i) => i.leggiTema(), { modo: 'sistema', accento: '' }],
    ['divodiDira.tema', 'null', (i) => i.leggiTema(), { modo: 'sistema', accento: '' }],
    ['divodiDira.reazioni', JSON.stringify(SEI), (i) => i.leggiReazioni(), SEI],
    ['divodiDira.reazioni', JSON.stringify(SEI.slice(0, 5)), (i) => i.leggiReazioni(), PREDEFINITE],
    ['divodiDira.reazioni', JSON.stringify([...SEI, '😀']), (i) => i.leggiReazioni(), PREDEFINITE],
    ['divodiDira.reazioni', JSON.stringify([...SEI.slice(0, 5), 7]), (i) => i.leggiReazioni(), PREDEFINITE],
    ['divodiDira.reazioni', '[', (i) => i.leggiReazioni(), PREDEFINITE],
    ['divodiDira.blocco', '1', (i) => i.bloccoAttivo(), true],
    ['divodiDira.blocco', '0', (i) => i.bloccoAttivo(), false],
    ['divodiDira.blocco', undefined, (i) => i.bloccoAttivo(), false],
    ['divodiDira.velocita', '1.5', (i) => i.leggiVelocita(), 1.5],
    ['divodiDira.velocita', '2', (i) => i.leggiVelocita(), 2],
    ['divodiDira.velocita', '3', (i) => i.leggiVelocita(), 1],
    ['divodiDira.velocita', 'veloce', (i) => i.leggiVelocita(), 1],
    ['divodiDira.larghezzaElenco', '300', (i) => i.leggiLarghezzaElenco(), 300],
    ['divodiDira.larghezzaElenco', '520', (i) => i.leggiLarghezzaElenco(), 520],
    ['divodiDira.larghezzaElenco', '290', (i) => i.leggiLarghezzaElenco(), 360],
    ['divodiDira.larghezzaElenco', '600', (i) => i.leggiLarghezzaElenco(), 360],
    ['divodiDira.larghezzaElenco', '400.5', (i) => i.leggiLarghezzaElenco(), 360],
    ['divodiDira.larghezzaElenco', '', (i) => i.leggiLarghezzaElenco(), 360],
    ['divodiDira.diag', '{"a":1}', (i) => i.leggiDiag(), []],
    ['divodiDira.diag', '["a",2,"b"]', (i) => i.leggiDiag(), ['a', 'b']],
    ['divodiDira.invitoDa', '@ada', (i) => i.leggiInvitoDa(), '@ada'],
    ['divodiDira.invitoDa', undefined, (i) => i.leggiInvitoDa(), undefined],
    ['divodiDira.nuoviCollegamenti', 'non json', (i) => i.leggiNuoviCollegamenti(), []],
    ['divodiDira.avvisiIscritti', '0', (i) => i.avvisiIscrittiAttivi(), false],
    ['divodiDira.avvisiIscritti', '1', (i) => i.avvisiIscrittiAttivi(), true],
    ['divodiDira.avvisiIscritti', 'no', (i) => i.avvisiIscrittiAttivi(), true],
    ['divodiDira.avvisiIscritti', undefined, (i) => i.avvisiIscrittiAttivi(), true],
    ['divodiDira.ultimoControlloRubrica', '1700000000000', (i) => i.leggiUltimoControlloRubrica(), 1700000000000],
    ['divodiDira.ultimoControlloRubrica', 'ieri', (i) => i.leggiUltimoControlloRubrica(), 0],
    ['divodiDira.ultimoControlloRubrica', undefined, (i) => i.leggiUltimoControlloRubrica(), 0],
    ['orvena.storie.visore', 'cartolina', (i) => i.leggiVisoreStorie(), 'cartolina'],
    ['orvena.storie.visore', 'altro', (i) => i.leggiVisoreStorie(), 'aura'],
  ];
  for (const [chiave, valore, leggi, atteso] of casi) {
    const { imp } = con(valore === undefined ? {} : { [chiave]: valore });
    assert.deepEqual(leggi(imp), atteso, `${chiave} = ${valore}`);
  }
});

test('writes land under the prefixed keys', () => {
  const { d, imp } = con();
  imp.salvaTema({ modo: 'chiaro', accento: '#bf8700' });
  imp.salvaReazioni(SEI);
  imp.impostaBlocco(true);
  imp.salvaVelocita(1.5);
  imp.salvaLarghezzaElenco(411.6);
  imp.salvaInvitoDa('@ada');
  imp.segnaBenvenuto();
  imp.impostaAvvisiIscritti(false);
  imp.salvaUltimoControlloRubrica(1234);
  imp.segnaAvvisoCommenti();
  imp.salvaVisoreStorie('cartolina');
  assert.deepEqual(Object.fromEntries(d.voci), {
    'divodiDira.tema': '{"modo":"chiaro","accento":"#bf8700"}',
    'divodiDira.reazioni': JSON.stringify(SEI),
    'divodiDira.blocco': '1',
    'divodiDira.velocita': '1.5',
    'divodiDira.larghezzaElenco': '412',
    'divodiDira.invitoDa': '@ada',
    'divodiDira.benvenuto': '1',
    'divodiDira.avvisiIscritti': '0',
    'divodiDira.ultimoControlloRubrica': '1234',
    'divodiDira.avvisoCommenti': '1',
    'orvena.storie.visore': 'cartolina',
  });
  assert.equal(imp.avvisoCommentiMostrato(), true);

  // A bad accent is not stored; a reaction list that would be ignored is not written.
  imp.salvaTema({ modo: 'scuro', accento: 'url(x)' });
  imp.salvaReazioni(SEI.slice(0, 5));
  assert.equal(d.voci.get('divodiDira.tema'), '{"modo":"scuro","accento":""}');
  assert.equal(d.voci.get('divodiDira.reazioni'), JSON.stringify(SEI));

  imp.impostaBlocco(false);
  assert.equal(d.voci.get('divodiDira.blocco'), '0');
  imp.rimuoviBlocco();
  imp.rimuoviInvitoDa();
  assert.equal(d.voci.has('divodiDira.blocco'), false);
  assert.equal(imp.leggiInvitoDa(), undefined);
});

test('the welcome flag is taken once', () => {
  const { d, imp } = con();
  assert.equal(imp.prendiBenvenuto(), false);
  imp.segnaBenvenuto();
  assert.equal(imp.prendiBenvenuto(), true);
  assert.equal(imp.prendiBenvenuto(), false);
  assert.equal(d.voci.size, 0);
});

test('a missing or throwing store: defaults on reading, writes ignored', () => {
  const senza = [creaImpostazioni(() => guasto), creaImpostazioni(() => undefined),
    creaImpostazioni(() => { throw new Error('localStorage negato'); })];
  for (const imp of senza) {
    imp.salvaTema({ modo: 'scuro', accento: '' });
    imp.diagnostica('app attiva');
    imp.aggiungiNuovoCollegamento({ tipo: 'chat', nome: 'n', dettaglio: 'd', chiave: 'k', quando: 1 });
    imp.salvaVoce('tr', 'm1', 'testo');
    imp.rimuoviInvitoDa();
    assert.deepEqual(imp.leggiTema(), { modo: 'sistema', accento: '' });
    assert.deepEqual(imp.leggiReazioni(), PREDEFINITE);
    assert.equal(imp.bloccoAttivo(), false);
    assert.equal(imp.leggiVelocita(), 1);
    assert.deepEqual(imp.leggiDiag(), []);
    assert.equal(imp.leggiLarghezzaElenco(), 360);
    assert.equal(imp.leggiInvitoDa(), undefined);
    assert.equal(imp.prendiBenvenuto(), false);
    assert.deepEqual(imp.leggiNuoviCollegamenti(), []);
    assert.equal(imp.avvisiIscrittiAttivi(), true);
    assert.equal(imp.leggiUltimoControlloRubrica(), 0);
    assert.equal(imp.leggiVoce('tr', 'm1'), undefined);
  }
});

test('the diagnostic log: local time with milliseconds, the newest 300 lines', () => {
  const { d, imp } = con();
  imp.diagnostica('app attiva', new Date(2024, 0, 2, 3, 4, 5, 6));
  imp.diagnostica('chiamata: fine', new Date(2024, 0, 2, 23, 59, 59, 999));
  assert.deepEqual(imp.leggiDiag(), ['03:04:05.006 app attiva', '23:59:59.999 chiamata: fine']);

  for (let n = 0; n < 305; n++) imp.diagnostica(`evento ${n}`, new Date(2024, 0, 2, 12, 0, 0, 0));
  const righe = imp.leggiDiag();
  assert.equal(righe.length, 300);
  assert.equal(righe[0], '12:00:00.000 evento 5');
  assert.equal(righe[299], '12:00:00.000 evento 304');
  assert.equal(JSON.parse(d.voci.get('divodiDira.diag')!).length, 300);

  imp.svuotaDiag();
  assert.deepEqual(imp.leggiDiag(), []);
});

test('new-link notices: malformed entries dropped, the 5 newest kept', () => {
  const avviso = (quando: number, extra: Partial<AvvisoCollegamento> = {}): AvvisoCollegamento =>
    ({ tipo: 'chat', nome: `n${quando}`, dettaglio: 'Computer · rete 1.2.3.x', chiave: `k${quando}`, quando, ...extra });
  const { d, imp } = con({
    'divodiDira.nuoviCollegamenti': JSON.stringify([
      avviso(3, { dispositivo: 'a1b2c3d4e5f60718' }),
      { ...avviso(4), tipo: 'altro' },
      { ...avviso(5), quando: '5' },
      { ...avviso(6), nome: undefined },
      { ...avviso(7), dispositivo: { id: 1 } },
      null,
      'k8',
      avviso(1, { tipo: 'social', dispositivo: null as unknown as string }),
    ]),
  });
  assert.deepEqual(imp.leggiNuoviCollegamenti(),
    [avviso(1, { tipo: 'social' }), avviso(3, { dispositivo: 'a1b2c3d4e5f60718' })]);

  for (const q of [10, 9, 8, 2, 11]) imp.aggiungiNuovoCollegamento(avviso(q));
  assert.deepEqual(imp.leggiNuoviCollegamenti().map((a) => a.quando), [3, 8, 9, 10, 11]);
  assert.equal(JSON.parse(d.voci.get('divodiDira.nuoviCollegamenti')!).length, 5);

  imp.togliNuovoCollegamento('k9');
  assert.deepEqual(imp.leggiNuoviCollegamenti().map((a) => a.chiave), ['k3', 'k8', 'k10', 'k11']);
  imp.salvaNuoviCollegamenti([]);
  assert.deepEqual(imp.leggiNuoviCollegamenti(), []);
});

test('per-id entries', () => {
  const { d, imp } = con();
  const casi: [() => void, string, string][] = [
    [() => imp.salvaVoce('grandeUri', 'j1', 'content://file/9'), 'divodiDira.grandeUri.j1', 'content://file/9'],
    [() => imp.salvaVoce('tr', 'm1', 'ciao'), 'divodiDira.tr.m1', 'ciao'],
    [() => imp.salvaVoce('tt', 'm1', 'hello'), 'divodiDira.tt.m1', 'hello'],
    [() => imp.salvaVoce('miniapp', ['g:ab', 'https://app.example'], '1'),
      'divodiDira.miniapp.["g:ab","https://app.example"]', '1'],
  ];
  for (const [scrivi, chiave, valore] of casi) {
    scrivi();
    assert.equal(d.voci.get(chiave), valore, chiave);
  }
  assert.equal(imp.leggiVoce('tr', 'm1'), 'ciao');
  assert.equal(imp.leggiVoce('tt', 'm1'), 'hello');
  assert.equal(imp.leggiVoce('tt', 'm2'), undefined);
  assert.equal(imp.leggiVoce('miniapp', ['g:ab', 'https://app.example']), '1');
  assert.equal(imp.leggiVoce('miniapp', ['g:ab', 'https://altra.example']), undefined);
  imp.togliVoce('grandeUri', 'j1');
  imp.togliVoce('miniapp', ['g:ab', 'https://app.example']);
  assert.deepEqual([...d.voci.keys()], ['divodiDira.tr.m1', 'divodiDira.tt.m1']);
});
