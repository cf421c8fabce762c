/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { attendiDecisione, minutiSecondi, type AzioniAttesa } from '../../src/collega/attesa';
import { etichettaTipo, nomeDaMandare, nomeDerivato } from '../../src/collega/dispositivo';
import { puntoAcceso, quando } from '../../src/collega/tempi';

test('this computer\'s name from the user agent; an empty name sends the derived one', () => {
  const casi: [string, string][] = [
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit', 'Orvena Chat su Mac'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Orvena Chat su Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2', 'Orvena Chat su Linux'],
    ['Qualcosa', 'Orvena Chat su computer'],
  ];
  for (const [ua, nome] of casi) assert.equal(nomeDerivato(ua), nome);
  assert.equal(nomeDaMandare('   ', 'Windows'), 'Orvena Chat su Windows');
  assert.equal(nomeDaMandare('  Ufficio  ', 'Windows'), 'Ufficio');
  assert.equal(nomeDaMandare('x'.repeat(50), 'Windows'), 'x'.repeat(40));
  assert.deepEqual(etichettaTipo('tablet-android'), { testo: 'Tablet Android', daTradurre: true });
  assert.deepEqual(etichettaTipo('frigo'), { testo: 'frigo', daTradurre: false });
});

// A fake clock: each long poll takes `durata` ms and answers from the script.
function finto(risposte: (() => { stato?: unknown })[], durata = 20_000) {
  let adesso = 0;
  const chiamate: number[] = [];
  const restanti: number[] = [];
  const errori: unknown[] = [];
  let attivo = true;
  const a: AzioniAttesa = {
    attendi: async () => {
      chiamate.push(adesso);
      adesso += durata;
      const r = risposte.shift() ?? (() => ({ stato: 'attesa' }));
      return r();
    },
    attivo: () => attivo,
    restanti: (s) => void restanti.push(s),
    errore: (e) => void errori.push(e),
    adesso: () => adesso,
    dorme: async (ms) => void (adesso += ms),
  };
  return { a, chiamate, restanti, errori, lascia: () => (attivo = false), ora: () => adesso };
}

test('waiting for the phone: outcomes, errors with a pause, the deadline plus 5 s', async () => {
  const approvato = finto([() => ({ stato: 'attesa' }), () => ({ stato: 'approvato' })]);
  assert.equal(await attendiDecisione(approvato.a, 120_000), 'approvato');
  assert.deepEqual(approvato.restanti, [120, 100]);

  for (const stato of ['negato', 'scaduto']) assert.equal(await attendiDecisione(finto([() => ({ stato })]).a, 120_000), stato);

  // Nobody answers: the last poll starts before 125 s, then the expired state.
  const muto = finto([], 20_000);
  assert.equal(await attendiDecisione(muto.a, 120_000), 'scaduto');
  assert.ok(muto.chiamate.every((t) => t < 125_000));
  assert.deepEqual(muto.chiamate, [0, 20_000, 40_000, 60_000, 80_000, 100_000, 120_000]);
  assert.equal(muto.restanti.at(-1), 0);

  // An error: shown, 2 s pause, the wait goes on.
  const errore = finto([() => { throw new Error('rete'); }, () => ({ stato: 'approvato' })], 1_000);
  assert.equal(await attendiDecisione(errore.a, 120_000), 'approvato');
  assert.equal(errore.errori.length, 1);
  assert.deepEqual(errore.chiamate, [0, 3_000]);

  // Leaving the screen ends the loop after the pending call.
  const lasciato = finto([() => ({ stato: 'attesa' })]);
  lasciato.a.attendi = async () => {
    lasciato.lascia();
    return { stato: 'attesa' };
  };
  assert.equal(await attendiDecisione(lasciato.a, 120_000), 'lasciato');
  assert.equal(minutiSecondi(125), '2:05');
  assert.equal(minutiSecondi(0), '0:00');
});

test('device times and the activity dot', () => {
  const adesso = new Date(2026, 11, 13, 15, 30);
  assert.deepEqual(quando(undefined, adesso, 'it-IT'), { modello: 'mai', argomenti: [] });
  assert.deepEqual(quando(new Date(2026, 11, 13, 9, 5).getTime(), adesso, 'it-IT'), { modello: 'oggi alle {0}', argomenti: ['09:05'] });
  assert.deepEqual(quando(new Date(2026, 11, 2, 18, 0).getTime(), adesso, 'it-IT'), { modello: '{0} alle {1}', argomenti: ['2 dic', '18:00'] });
  const ora = adesso.getTime();
  assert.equal(puntoAcceso({ ultimo: ora - 4 * 60_000 }, ora), true);
  assert.equal(puntoAcceso({ ultimo: ora - 6 * 60_000 }, ora), false);
  assert.equal(puntoAcceso({ questo: true }, ora), true);
  assert.equal(puntoAcceso({ inCorso: true, ultimo: 0 }, ora), true);
});
