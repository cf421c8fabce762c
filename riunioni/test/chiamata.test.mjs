// End to end: the meeting server as a process, two headless Chromium pages with the real
// livekit-client and end-to-end encryption. Page A holds alice; page B holds bob and, in a
// second room object, eve, who has the wrong key. Alice's and Bob's tokens come from the
// reference chat server, under the identities it gives them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  apriPagina,
  attendi,
  avviaChromium,
  avviaServer,
  avviaServerChat,
  costruisciPagina,
  gettone,
  nuovaStanza,
  servitoreStatico,
} from './ambiente.mjs';

const CHIAVE_MEDIA = 'chiave-della-chiamata-derivata-da-mls';
let ALICE = 'a11ce~desk';
let BOB = 'b0b~desk';
const EVE = 'e7e~desk';

const amb = {};
const stanza = nuovaStanza();

before(async () => {
  [amb.server, amb.pagina, amb.browser] = await Promise.all([avviaServer(), costruisciPagina(), avviaChromium()]);
  amb.chat = await avviaServerChat(amb.server, 2);
  [ALICE, BOB] = [amb.chat.identita(0), amb.chat.identita(1)];
  amb.statico = await servitoreStatico(amb.pagina.cartella);
  [amb.A, amb.B] = await Promise.all([apriPagina(amb.browser, amb.statico.origine), apriPagina(amb.browser, amb.statico.origine)]);
});

after(async () => {
  await amb.browser?.close();
  await amb.statico?.chiudi();
  amb.pagina?.rimuovi();
  await amb.server?.chiudi();
  amb.chat?.chiudi();
});

const entra = async (pagina, nome, identita, opzioni) =>
  pagina.evaluate((o) => window.prova.entra(o), {
    nome,
    url: amb.server.url,
    gettone: identita === ALICE || identita === BOB ? await amb.chat.gettone(identita === ALICE ? 0 : 1, stanza) : await gettone({ identita, stanza }),
    chiave: CHIAVE_MEDIA,
    ...opzioni,
  });
const ricezione = (pagina, nome) => pagina.evaluate((n) => window.prova.ricezione(n), nome);
const eventi = async (pagina, nome, evento) => (await pagina.evaluate((n) => window.prova.eventi(n), nome)).filter((e) => e.evento === evento);
const dati = (pagina, nome) => pagina.evaluate((n) => window.prova.dati(n), nome);
const invia = (pagina, nome, testo, a) => pagina.evaluate(([n, t, d]) => window.prova.invia(n, t, { a: d }), [nome, testo, a]);
const prova = (percorso, identita) =>
  fetch(`${amb.server.http}/prova/${percorso}`, { method: 'POST', body: JSON.stringify({ stanza, identita }) }).then((r) => r.json());

// Audio decoded without full concealment and VP8 frames decoded, past what was seen before.
const decodifica = (pagina, nome, prima = { audio: 0, video: 0 }) =>
  attendi(
    async () => {
      const r = await ricezione(pagina, nome);
      const udibili = r.audio.campioni - r.audio.nascosti;
      return udibili > prima.audio + 48_000 && r.video.decodificati > prima.video + 10 && r.video.codec === 'video/VP8'
        ? { audio: udibili, video: r.video.decodificati }
        : null;
    },
    { cosa: `decodifica in ${nome}` },
  );

describe('una chiamata cifrata tra due pagine', () => {
  test('audio e un livello VP8 si decodificano da entrambe le parti, cifrati', async () => {
    await entra(amb.A, 'a', ALICE, { audio: true, video: true });
    // Bob publishes three simulcast layers, as in a group call: one is forwarded.
    await entra(amb.B, 'b', BOB, { audio: true, video: true, simulcast: true });
    await Promise.all([decodifica(amb.A, 'a'), decodifica(amb.B, 'b')]);
    const iscritte = await eventi(amb.B, 'b', 'iscritto');
    assert.deepEqual(iscritte.map((e) => [e.identita, e.tipo, e.cifrata]).sort(), [
      [ALICE, 'audio', true],
      [ALICE, 'video', true],
    ]);
    assert.equal((await ricezione(amb.B, 'b')).errori, 0);
  });

  test('con la chiave sbagliata non si decodifica nulla', async () => {
    await entra(amb.B, 'e', EVE, { chiave: 'una-chiave-diversa' });
    // Eve receives the packets, and every frame fails to decrypt.
    const r = await attendi(
      async () => {
        const x = await ricezione(amb.B, 'e');
        return x.video.pacchetti > 50 && x.audio.pacchetti > 100 && x.errori > 0 ? x : null;
      },
      { cosa: 'pacchetti ricevuti da eve' },
    );
    assert.equal(r.video.decodificati, 0);
    assert.equal(r.audio.campioni - r.audio.nascosti, 0);
  });

  test('i dati con un destinatario raggiungono solo quella identità', async () => {
    await invia(amb.A, 'a', 'solo per bob', [BOB]);
    await invia(amb.A, 'a', 'solo per eve', [EVE]);
    await invia(amb.A, 'a', 'per tutti');
    // Reliable and ordered: once "per tutti" is in, anything sent before it is in too.
    for (const nome of ['b', 'e']) await attendi(async () => (await dati(amb.B, nome)).some((d) => d.testo === 'per tutti'), { cosa: `dati a ${nome}` });
    const testi = async (nome) => (await dati(amb.B, nome)).map((d) => [d.da, d.topic, d.testo]);
    assert.deepEqual(await testi('b'), [
      [ALICE, 'oc-segnali', 'solo per bob'],
      [ALICE, 'oc-segnali', 'per tutti'],
    ]);
    assert.deepEqual(await testi('e'), [
      [ALICE, 'oc-segnali', 'solo per eve'],
      [ALICE, 'oc-segnali', 'per tutti'],
    ]);
    await invia(amb.B, 'b', 'da bob', [ALICE]);
    await attendi(async () => (await dati(amb.A, 'a')).some((d) => d.testo === 'da bob' && d.da === BOB), { cosa: 'dati ad alice' });
  });

  test('attributi, silenzio del microfono e parlanti arrivano agli altri', async () => {
    await amb.A.evaluate(() => window.prova.impostaAttributi('a', { n: 'aXY.cifrato' }));
    await attendi(async () => (await amb.B.evaluate((id) => window.prova.attributi('b', id), ALICE)).n === 'aXY.cifrato', { cosa: 'attributo n' });
    await attendi(async () => (await eventi(amb.B, 'b', 'parlanti')).some((e) => e.identita.includes(ALICE)), { cosa: 'alice tra i parlanti' });
    await amb.A.evaluate(() => window.prova.microfono('a', false));
    await attendi(async () => (await eventi(amb.B, 'b', 'muto')).some((e) => e.identita === ALICE && e.tipo === 'audio'), { cosa: 'microfono muto' });
    await amb.A.evaluate(() => window.prova.microfono('a', true));
    await attendi(async () => (await eventi(amb.B, 'b', 'non-muto')).some((e) => e.identita === ALICE), { cosa: 'microfono acceso' });
  });

  test('disiscriversi ferma la traccia, riscriversi la riporta (più volte)', async () => {
    let prima = await decodifica(amb.B, 'b');
    for (let giro = 1; giro <= 2; giro++) {
      await amb.B.evaluate((id) => window.prova.iscrivi('b', id, false), ALICE);
      await attendi(async () => (await eventi(amb.B, 'b', 'disiscritto')).length === 2 * giro, { cosa: `tracce tolte, giro ${giro}` });
      await amb.B.evaluate((id) => window.prova.iscrivi('b', id, true), ALICE);
      await attendi(async () => (await eventi(amb.B, 'b', 'iscritto')).length === 2 + 2 * giro, { cosa: `tracce di nuovo, giro ${giro}` });
      prima = await decodifica(amb.B, 'b', prima);
    }
  });

  test('un websocket caduto riprende la stessa sessione', async () => {
    const prima = await decodifica(amb.A, 'a');
    assert.deepEqual(await prova('scollega', BOB), { ok: true });
    await attendi(async () => (await eventi(amb.B, 'b', 'ricollegato')).length === 1, { cosa: 'ripresa di bob' });
    assert.equal((await eventi(amb.B, 'b', 'segnale-ricollego')).length, 1);
    // Nobody saw bob leave, and media and data go on both ways.
    assert.deepEqual(await eventi(amb.A, 'a', 'uscito'), []);
    await decodifica(amb.A, 'a', prima);
    await decodifica(amb.B, 'b');
    await invia(amb.A, 'a', 'dopo la ripresa', [BOB]);
    await attendi(async () => (await dati(amb.B, 'b')).some((d) => d.testo === 'dopo la ripresa'), { cosa: 'dati dopo la ripresa' });
    await invia(amb.B, 'b', 'anche da bob', [ALICE]);
    await attendi(async () => (await dati(amb.A, 'a')).some((d) => d.testo === 'anche da bob'), { cosa: 'dati da bob dopo la ripresa' });
  });

  test('una traccia ritirata sparisce per gli altri', async () => {
    await amb.A.evaluate(() => window.prova.ritiraVideo('a'));
    await attendi(async () => (await amb.B.evaluate((id) => window.prova.tracce('b', id), ALICE)).join() === 'audio', { cosa: 'video ritirato' });
  });

  test('chi viene rimosso ne riceve il motivo, e gli altri pure', async () => {
    assert.deepEqual(await prova('rimuovi', EVE), { ok: true });
    await attendi(async () => (await eventi(amb.B, 'e', 'scollegato')).length === 1, { cosa: 'eve scollegata' });
    assert.equal((await eventi(amb.B, 'e', 'scollegato'))[0].motivo, 'PARTICIPANT_REMOVED');
    await attendi(async () => (await eventi(amb.A, 'a', 'uscito')).some((e) => e.identita === EVE && e.motivo === 'PARTICIPANT_REMOVED'), {
      cosa: 'uscita di eve vista da alice',
    });
  });

  test("chi esce lo dice: gli altri vedono l'uscita volontaria", async () => {
    await amb.B.evaluate(() => window.prova.esci('b'));
    await attendi(async () => (await eventi(amb.A, 'a', 'uscito')).some((e) => e.identita === BOB && e.motivo === 'CLIENT_INITIATED'), {
      cosa: 'uscita di bob',
    });
  });

  test('un gettone non valido è rifiutato al client vero', async () => {
    const scaduto = await gettone({ identita: 'x~y', stanza, scade: Math.floor(Date.now() / 1000) - 60 });
    const esito = await amb.B.evaluate(([u, g]) => window.prova.entraSenzaSuccesso(u, g), [amb.server.url, scaduto]);
    assert.deepEqual(esito, { nome: 'ConnectionError', motivo: 'NotAllowed', stato: 401 });
  });
});
