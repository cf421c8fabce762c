/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ErroreRisposta } from '../../src/ponte/errore';
import { Sincronizzazione, type AzioniSincronizzazione, type RisultatoSincronizza } from '../../src/shell/sincronizzazione';

// Scripted answers (a function may throw); the loop ends when the script does.
function banco(copione: (RisultatoSincronizza | (() => never))[], ora = { t: 0 }) {
  const eventi: string[] = [];
  let driver!: Sincronizzazione;
  const azioni: AzioniSincronizzazione = {
    async sincronizza() {
      const passo = copione.shift();
      if (passo === undefined) {
        driver.ferma();
        return {};
      }
      eventi.push('sincronizza');
      return typeof passo === 'function' ? passo() : passo;
    },
    rete: async () => void eventi.push(`rete@${ora.t}`),
    // A backup still running: a second one must not start.
    backup: () => (eventi.push('backup'), new Promise(() => {})),
    chiamate: (c) => void eventi.push(`chiamate:${c.length}`),
    avviso: (t) => void eventi.push(`avviso:${t}`),
    novita: () => void eventi.push('novita'),
    scollegato: () => void eventi.push('scollegato'),
    nonRegistrato: () => void eventi.push('nonRegistrato'),
    dorme: async (ms) => {
      eventi.push(`dorme:${ms}`);
      ora.t += ms;
    },
    adesso: () => ora.t,
  };
  driver = new Sincronizzazione(azioni);
  return { driver, eventi };
}

const errore = (dati: Record<string, unknown>) => () => {
  throw new ErroreRisposta(dati);
};

test('what each answer asks of the shell', async () => {
  const { driver, eventi } = banco([
    { occupato: true },
    { chiamate: [{}, {}], notifiche: [{ dispositivi: true, testo: 'Nuovo dispositivo' }, { testo: 'msg' }] },
    { chat: [] },
    { chat: ['a'] },
    { nuovi: true },
    { backupDovuto: true },
    { backupDovuto: true },
  ]);
  await driver.avvia();
  assert.deepEqual(eventi, [
    'rete@0', 'sincronizza', 'dorme:1000',
    'sincronizza', 'chiamate:2', 'avviso:Nuovo dispositivo',
    'sincronizza',
    'sincronizza', 'novita',
    'sincronizza', 'novita',
    'sincronizza', 'backup',
    'sincronizza',
  ]);
});

test('errors: unlinked and 401 end the loop, others wait 3 s and go on', async () => {
  const casi: [RisultatoSincronizza | (() => never), string[]][] = [
    [errore({ errore: 'scollegato', stato: 401, scollegato: true }), ['scollegato']],
    [errore({ errore: 'Non sei registrato', stato: 401 }), ['nonRegistrato']],
  ];
  for (const [passo, fine] of casi) {
    const { driver, eventi } = banco([passo, { chat: ['a'] }]);
    await driver.avvia();
    assert.deepEqual(eventi, ['rete@0', 'sincronizza', ...fine]);
  }
  const { driver, eventi } = banco([errore({ errore: 'Nessuna connessione: controlla la rete.', stato: 0 }), { nuovi: true }]);
  await driver.avvia();
  assert.deepEqual(eventi, ['rete@0', 'sincronizza', 'dorme:3000', 'sincronizza', 'novita']);
});

test('the network report goes at most every 120 s', async () => {
  const ora = { t: 0 };
  const { driver, eventi } = banco([{ occupato: true }, { occupato: true }, {}], ora);
  await driver.avvia();
  assert.deepEqual(eventi.filter((e) => e.startsWith('rete')), ['rete@0']);
  const lento = banco(Array.from({ length: 200 }, () => ({ occupato: true })), { t: 0 });
  await lento.driver.avvia();
  assert.deepEqual(lento.eventi.filter((e) => e.startsWith('rete')), ['rete@0', 'rete@121000']);
});

test('a restart ends the previous loop after its pending call', async () => {
  let rilascia!: () => void;
  const eventi: string[] = [];
  const driver = new Sincronizzazione({
    sincronizza: () =>
      new Promise((ok) => {
        eventi.push('sincronizza');
        rilascia = () => ok({ nuovi: true });
      }),
    rete: async () => {},
    backup: async () => {},
    chiamate: () => {},
    avviso: () => {},
    novita: () => void eventi.push('novita'),
    scollegato: () => {},
    nonRegistrato: () => {},
    dorme: async () => {},
    adesso: () => 0,
  });
  const primo = driver.avvia();
  const primaChiamata = rilascia;
  void driver.avvia();
  primaChiamata();
  await primo;
  driver.ferma();
  rilascia();
  assert.deepEqual(eventi, ['sincronizza', 'sincronizza']);
});
