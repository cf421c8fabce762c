/// <reference types="node" />
// ChatWeb with a scripted worker: what reaches the core, the sincronizza rules, the
// notification filter, opening twice, and the chosen-video rewrite.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { conNonSalvato, nonSalvato } from '../../src/lavoratore/non_salvato';
import { ChatWeb, PAUSA_RIPROVA_SALVATAGGIO_MS, PAUSA_SINCRONIZZA_MS } from '../../src/ponte/chat_web';
import type { LavoratoreMinimo } from '../../src/ponte/canale';
import { Integrazione } from '../../src/ponte/integrazione';

const FILE: Record<string, Uint8Array<ArrayBuffer>> = {
  'lavoratore.js': new TextEncoder().encode('// lavoratore'),
  'orvena_cifra.js': new TextEncoder().encode('// caricatore'),
  'orvena_cifra_bg.wasm': new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]),
  'lk-e2ee.js': new TextEncoder().encode('// e2ee'),
};
const IMPRONTE = Object.fromEntries(
  Object.entries(FILE).map(([n, d]) => [n, createHash('sha256').update(d).digest('hex')]),
);

// A worker that answers each request with what `risponde` returns for it.
function lavoratoreFinto(risponde: (m: any) => string) {
  const ricevuti: any[] = [];
  const w: LavoratoreMinimo = {
    onmessage: null,
    postMessage(m: any) {
      ricevuti.push(m);
      queueMicrotask(() => w.onmessage?.({ data: { id: m.id, r: risponde(m) } } as MessageEvent));
    },
  };
  return { w, ricevuti };
}

function crea(risponde: (m: any) => string = () => '{}', modifica: Partial<ConstructorParameters<typeof ChatWeb>[0]> = {}) {
  const finto = lavoratoreFinto(risponde);
  const pause: number[] = [];
  const notifiche: unknown[][] = [];
  const integrazione = new Integrazione(null);
  integrazione.mostraNotifica = (...a: unknown[]) => void notifiche.push(a);
  let avviati = 0;
  const client = new ChatWeb({
    invoca: null,
    integrazione,
    impronte: IMPRONTE,
    leggiFile: async (nome) => FILE[nome],
    avviaLavoratore: () => {
      avviati++;
      return finto.w;
    },
    dorme: async (ms) => void pause.push(ms),
    origine: 'https://chat.example',
    ...modifica,
  });
  return { client, ricevuti: finto.ricevuti, pause, notifiche, avviati: () => avviati };
}

test('apri sends the verified loader and module; a second apri only asks for stato', async () => {
  const { client, ricevuti, avviati } = crea((m) => (m.tipo === 'avvia' ? '{"registrato":false}' : '{"s":1}'));
  const [a, b] = await Promise.all([client.apri({}), client.apri({ server: 'https://altro' })]);
  assert.equal(a.r, '{"registrato":false}');
  assert.equal(b.r, '{"s":1}');
  assert.equal(avviati(), 1);
  assert.equal(ricevuti[0].server, 'https://chat.example');
  assert.equal(ricevuti[0].glue, '// caricatore');
  assert.deepEqual(new Uint8Array(ricevuti[0].bytes), FILE['orvena_cifra_bg.wasm']);
  assert.deepEqual([ricevuti[0].id, ricevuti[1].id], [1, 2]);
  assert.deepEqual([ricevuti[1].metodo, ricevuti[1].args], ['stato', []]);
  assert.ok(client.urlE2ee?.startsWith('blob:'));
});

test('a file that does not match its fingerprint stops apri, naming it', async () => {
  const { client, avviati } = crea(undefined, { impronte: { ...IMPRONTE, 'lk-e2ee.js': '0'.repeat(64) } });
  await assert.rejects(client.apri({}), {
    message: "Il file lk-e2ee.js non corrisponde all'impronta pubblicata: la pagina non parte.",
  });
  assert.equal(avviati(), 0);
});

test('sincronizza: the core always gets 0; the pause only when nothing came', async () => {
  const casi = [
    { risposta: '{"chat":[],"notifiche":[]}', pausa: true },
    { risposta: '{}', pausa: true },
    { risposta: '{"chat":["a"]}', pausa: false },
    { risposta: '{"nuovi":2,"chat":[]}', pausa: false },
    { risposta: '{"errore":"Nessuna connessione: controlla la rete.","stato":0}', pausa: false },
    { risposta: 'non json', pausa: false },
  ];
  for (const c of casi) {
    const { client, ricevuti, pause } = crea((m) => (m.tipo ? '{}' : c.risposta));
    await client.apri({});
    const { r } = await client.chiama({ metodo: 'sincronizza', a: [25] });
    assert.equal(r, c.risposta, c.risposta);
    assert.deepEqual(ricevuti[1].args, [0], c.risposta);
    assert.deepEqual(pause, c.pausa ? [PAUSA_SINCRONIZZA_MS] : [], c.risposta);
  }
});

test('sincronizza shows unmuted notifications and muted mentions, with default texts', async () => {
  const notifiche = [
    { titolo: 'Ada', testo: 'ciao', chat: 'a' },
    { titolo: 'Bea', testo: 'zitto', chat: 'b', muto: true },
    { titolo: 'Cia', testo: '@te', chat: 'c', muto: true, menzione: true },
    { titolo: 'Dan', testo: 'piano', chat: 'd', senzaSuono: true },
    { titolo: '', testo: '', chat: 'e' },
  ];
  const { client, notifiche: mostrate } = crea((m) => (m.tipo ? '{}' : JSON.stringify({ notifiche, chat: ['a'] })));
  await client.apri({});
  await client.chiama({ metodo: 'sincronizza' });
  assert.deepEqual(mostrate, [
    ['Ada', 'ciao', 'a'],
    ['Cia', '@te', 'c'],
    ['Orvena Chat', 'Nuovo messaggio', 'e'],
  ]);
});

test('other calls pass through; before apri the answer is an error, not a hang', async () => {
  const { client, ricevuti } = crea((m) => JSON.stringify({ eco: m.metodo }));
  assert.equal(JSON.parse((await client.chiama({ metodo: 'stato' })).r).stato, 0);
  await client.apri({});
  assert.equal((await client.chiama({ metodo: 'elenco_chat' })).r, '{"eco":"elenco_chat"}');
  assert.deepEqual(ricevuti.at(-1).args, []);
});

test('an action with a chosen video hands its bytes beside the arguments instead of the object URL', async () => {
  const { client, ricevuti } = crea(() => '{}');
  await client.apri({});
  const url = URL.createObjectURL(new Blob(['v']));
  client.videoScelti.set(url, { dati: new Uint8Array([1, 2, 3]), mime: 'video/webm' });
  await client.chiama({ metodo: 'azione', a: ['chat1', JSON.stringify({ a: 'video', percorso: url, didascalia: 'x' })] });
  assert.deepEqual(ricevuti.at(-1).args, ['chat1', '{"a":"video","didascalia":"x","mime":"video/webm"}']);
  assert.deepEqual(new Uint8Array(ricevuti.at(-1).dati), new Uint8Array([1, 2, 3]));
  assert.equal(client.videoScelti.size, 0);

  const di_nuovo = await client.chiama({ metodo: 'azione', a: ['chat1', JSON.stringify({ a: 'video', percorso: url })] });
  assert.deepEqual(JSON.parse(di_nuovo.r), { errore: 'Video non più disponibile: sceglilo di nuovo', stato: 400 });
});

test('a call whose changes were not stored keeps its result; the bridge asks for saves until one goes', async () => {
  let mancano = 2;
  const salvataggi: boolean[] = [];
  const { client, ricevuti, pause } = crea(
    (m) => {
      if (m.tipo === 'avvia') return '{"registrato":true}';
      if (m.tipo === 'salva') return mancano-- > 0 ? conNonSalvato('{"ok":true}') : '{"ok":true}';
      return conNonSalvato('{"id":"m1"}');
    },
    { salvataggio: (s) => void salvataggi.push(s) },
  );
  await client.apri({});
  assert.deepEqual(await client.chiama({ metodo: 'invia_testo', a: ['c', 'ciao'] }), { r: '{"id":"m1","nonSalvato":true}' });
  for (let i = 0; i < 20 && salvataggi.length < 2; i++) await new Promise((r) => setTimeout(r, 0));
  assert.equal(ricevuti.filter((m) => m.tipo === 'salva').length, 3);
  assert.deepEqual(salvataggi, [false, true]);
  assert.deepEqual(pause.filter((p) => p === PAUSA_RIPROVA_SALVATAGGIO_MS).length, 3);
});

test('the not-stored mark on any answer', () => {
  const casi: [string, string][] = [
    ['{"a":1}', '{"a":1,"nonSalvato":true}'],
    ['{}', '{"nonSalvato":true}'],
    ['[1]', '{"risposta":"[1]","nonSalvato":true}'],
  ];
  for (const [r, atteso] of casi) {
    assert.equal(conNonSalvato(r), atteso);
    assert.equal(nonSalvato(conNonSalvato(r)), true);
  }
  assert.equal(nonSalvato('{"a":1}'), false);
});
