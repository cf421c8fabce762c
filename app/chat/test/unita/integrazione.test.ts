/// <reference types="node" />
// The unread counter, notifications and traces against a recording host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { impostaLingua } from '../../src/lingua/lingua';
import { finestraDalOspite, Integrazione } from '../../src/ponte/integrazione';

function ospite(fallisce: (comando: string) => boolean = () => false) {
  const inviati: [string, unknown][] = [];
  const invoca = async (comando: string, args: Record<string, unknown> = {}) => {
    inviati.push([comando, args]);
    if (fallisce(comando)) throw 'Comando non riuscito';
    return null;
  };
  return { invoca, inviati };
}

const senza = (inviati: [string, unknown][], comando: string) => inviati.filter(([c]) => c !== comando);

test('the counter sends a value once; after a failure the same value is sent again', async () => {
  let rotto = true;
  const { invoca, inviati } = ospite((c) => c === 'contatore' && rotto);
  const i = new Integrazione(invoca, { haFuoco: () => true, visibile: () => true });
  await i.aggiornaContatore(3);
  rotto = false;
  await i.aggiornaContatore(3);
  await i.aggiornaContatore(3);
  await i.aggiornaContatore(0);
  assert.deepEqual(senza(inviati, 'prova_evento'), [
    ['contatore', { n: 3 }],
    ['contatore', { n: 3 }],
    ['contatore', { n: 0 }],
  ]);
});

test('traces stop for good after the first failed one', async () => {
  const { invoca, inviati } = ospite((c) => c === 'prova_evento');
  const i = new Integrazione(invoca, { haFuoco: () => true, visibile: () => true });
  await i.aggiornaContatore(1);
  await new Promise((r) => setTimeout(r, 0));
  await i.aggiornaContatore(2);
  assert.deepEqual(
    inviati.filter(([c]) => c === 'prova_evento'),
    [['prova_evento', { testo: 'contatore 1' }]],
  );
});

test('desktop notifications: only when the window is not in front, unless forced', async () => {
  const casi = [
    { fuoco: true, visibile: true, forza: false, mostrata: false },
    { fuoco: false, visibile: true, forza: false, mostrata: true },
    { fuoco: true, visibile: false, forza: false, mostrata: true },
    { fuoco: true, visibile: true, forza: true, mostrata: true },
  ];
  for (const c of casi) {
    const { invoca, inviati } = ospite();
    const i = new Integrazione(invoca, { haFuoco: () => c.fuoco, visibile: () => c.visibile });
    i.mostraNotifica('Ada', 'ciao', 'a', c.forza);
    const notifiche = inviati.filter(([cmd]) => cmd === 'notifica');
    assert.deepEqual(notifiche, c.mostrata ? [['notifica', { titolo: 'Ada', testo: 'ciao', chat: 'a' }]] : [], JSON.stringify(c));
  }
});

test('notification texts are the core\'s: translated as such, a peer\'s "{0}" kept', () => {
  impostaLingua('en');
  try {
    const { invoca, inviati } = ospite();
    const i = new Integrazione(invoca, { haFuoco: () => false, visibile: () => false });
    i.mostraNotifica('Orvena Chat', 'Nuovo messaggio', '');
    i.mostraNotifica('Ada', 'scrivi {0} qui', 'a');
    assert.deepEqual(inviati.filter(([cmd]) => cmd === 'notifica'), [
      ['notifica', { titolo: 'Orvena Chat', testo: 'New message', chat: '' }],
      ['notifica', { titolo: 'Ada', testo: 'scrivi {0} qui', chat: 'a' }],
    ]);
  } finally {
    impostaLingua('it');
  }
});

test('a saved download is shown in its folder; the file opens only when asked', async () => {
  const inviati: [string, unknown][] = [];
  const invoca = async (comando: string, args: Record<string, unknown> = {}) => {
    inviati.push([comando, args]);
    return comando === 'salva_file' ? '/casa/Scaricati/a.pdf' : null;
  };
  const i = new Integrazione(invoca, { haFuoco: () => true, visibile: () => true });
  assert.equal(await i.salvaScaricato('a.pdf', 'AA==', 'application/pdf'), '/casa/Scaricati/a.pdf');
  await i.apriScaricato('/casa/Scaricati/a.pdf');
  assert.deepEqual(senza(inviati, 'prova_evento'), [
    ['salva_file', { nome: 'a.pdf', b64: 'AA==' }],
    ['apri_percorso', { percorso: '/casa/Scaricati/a.pdf' }],
    ['apri_percorso', { percorso: '/casa/Scaricati/a.pdf', apri: true }],
  ]);
});

test('in a browser nothing goes to a host', async () => {
  const i = new Integrazione(null, { haFuoco: () => false, visibile: () => false });
  await i.aggiornaContatore(5);
  i.mostraNotifica('Ada', 'ciao', 'a');
  assert.equal(i.suDesktop, false);
});

test('on the desktop the host tells where the window stands; until then the document does', () => {
  const bersaglio = new EventTarget();
  const f = finestraDalOspite(bersaglio);
  const manda = (detail: unknown) => bersaglio.dispatchEvent(Object.assign(new Event('orvena-nativo:finestra'), { detail }));
  // Under node there is no document: before any word from the host the fallback would throw.
  manda(JSON.stringify({ visibile: false, attiva: false }));
  assert.deepEqual([f.visibile(), f.haFuoco()], [false, false]);
  manda(JSON.stringify({ visibile: true, attiva: true }));
  assert.deepEqual([f.visibile(), f.haFuoco()], [true, true]);
  for (const cattivo of ['non json', JSON.stringify({ visibile: 'sì' }), null]) manda(cattivo);
  assert.deepEqual([f.visibile(), f.haFuoco()], [true, true]);
});
