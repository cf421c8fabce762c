// The signalling protocol and the front door, with a bare client against the server process.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  AddTrackRequest,
  DisconnectReason,
  Encryption_Type,
  LeaveRequest_Action,
  MuteTrackRequest,
  ParticipantInfo_State,
  Ping,
  RequestResponse_Reason,
  SessionDescription,
  SignalTarget,
  TrackSource,
  TrackType,
  TrickleRequest,
  UpdateParticipantMetadata,
  UpdateSubscription,
  protoInt64,
} from '@livekit/protocol';
import WebSocket from 'ws';
import { CHIAVE, SEGRETO, avviaServer, gettone, nuovaStanza } from './ambiente.mjs';
import { apriSegnale } from './segnale_grezzo.mjs';

let server;
before(async () => {
  server = await avviaServer({ argomenti: ['--attesa-ripresa', '1'] });
});
after(() => server?.chiudi());

const entra = async (identita, stanza, opzioni = {}, parametri = {}) => {
  const s = apriSegnale(server.url, await gettone({ identita, stanza, ...opzioni }), parametri);
  await s.aperto;
  return { s, join: await s.attendi('join') };
};

const audio = (cid) => new AddTrackRequest({ cid, type: TrackType.AUDIO, source: TrackSource.MICROPHONE, encryption: Encryption_Type.GCM });

describe('ammissione', () => {
  const stanza = nuovaStanza();
  const adesso = () => Math.floor(Date.now() / 1000);
  const casi = [
    ['un gettone valido', () => gettone({ identita: 'acc~1', stanza }), 200],
    ['una firma sbagliata', () => gettone({ identita: 'acc~1', stanza, segreto: 'un-altro-segreto-lungo-almeno-32-caratteri' }), 401],
    ['un emittente sconosciuto', () => gettone({ identita: 'acc~1', stanza, chiave: 'altra-chiave' }), 401],
    ['un gettone scaduto', () => gettone({ identita: 'acc~1', stanza, scade: adesso() - 60 }), 401],
    ['una stanza che non è un id di chiamata', () => gettone({ identita: 'acc~1', stanza: 'stanza-qualsiasi' }), 403],
    ['nessun permesso di entrare', () => gettone({ identita: 'acc~1', stanza, video: { room: stanza, roomJoin: false } }), 403],
    ['nessun permesso video', () => gettone({ identita: 'acc~1', stanza, video: 'tutto' }), 401],
    ["un'identità senza account", () => gettone({ identita: 'senza-tilde', stanza }), 401],
    ["un'identità con caratteri strani", () => gettone({ identita: 'a/../b~1', stanza }), 401],
    ['un gettone troppo lungo', async () => (await gettone({ identita: 'acc~1', stanza })) + 'x'.repeat(5000), 401],
    ['nessun gettone', async () => '', 401],
    ['un gettone illeggibile', async () => 'non.un.jwt', 401],
  ];
  for (const [nome, crea, stato] of casi) {
    test(`${nome}: ${stato}`, async () => {
      const g = await crea();
      const r = await fetch(`${server.http}/rtc/validate?access_token=${encodeURIComponent(g)}`);
      assert.equal(r.status, stato);
      assert.equal(r.headers.get('access-control-allow-origin'), '*');
      const s = apriSegnale(server.url, g);
      if (stato === 200) {
        await s.aperto;
        s.chiudi();
      } else {
        await assert.rejects(s.aperto, (e) => e.stato === stato);
      }
    });
  }

  test('il percorso v1 non è offerto: il client torna alle due connessioni', async () => {
    const g = await gettone({ identita: 'acc~1', stanza });
    const r = await fetch(`${server.http}/rtc/v1/validate?access_token=${g}`);
    assert.equal(r.status, 404);
    assert.doesNotMatch(await r.text(), /requested room does not exist/);
    const ws = new WebSocket(`${server.url}/rtc/v1?access_token=${g}`);
    const stato = await new Promise((ok) => ws.once('unexpected-response', (req, res) => ok(res.statusCode)));
    assert.equal(stato, 404);
  });
});

describe('segnalazione', () => {
  test("l'ingresso: prima la JoinResponse, poi l'offerta con i canali dati", async () => {
    const stanza = nuovaStanza();
    const { s: a } = await entra('alice~1', stanza, { nome: 'Alice' });
    const { s: b, join } = await entra('bob~1', stanza);
    assert.equal(join.room.name, stanza);
    assert.equal(join.participant.identity, 'bob~1');
    assert.match(join.participant.sid, /^PA_[A-Za-z0-9]{12}$/);
    assert.deepEqual(
      join.otherParticipants.map((p) => [p.identity, p.name]),
      [['alice~1', 'Alice']],
    );
    assert.equal(join.subscriberPrimary, true);
    assert.ok(join.serverInfo.version);
    const offerta = await b.attendi('offer');
    assert.match(offerta.sdp, /m=application .* webrtc-datachannel/);
    const arrivo = await a.attendi('update', (u) => u.participants.some((p) => p.identity === 'bob~1'));
    assert.equal(arrivo.participants[0].state, ParticipantInfo_State.JOINED);
    const pong = new Promise((ok) => b.attendi('pongResp').then(ok));
    b.invia('pingReq', new Ping({ timestamp: protoInt64.parse(1234), rtt: protoInt64.parse(0) }));
    assert.equal(Number((await pong).lastPingTimestamp), 1234);
    a.chiudi();
    b.chiudi();
  });

  test('pubblicare richiede canPublish, e uno spettatore non pubblica mai', async () => {
    const stanza = nuovaStanza();
    const { s: chi, join } = await entra('chi~1', stanza);
    assert.equal(join.participant.permission.canPublish, true);
    chi.invia('addTrack', audio('traccia-1'));
    const pubblicata = await chi.attendi('trackPublished');
    assert.equal(pubblicata.cid, 'traccia-1');
    assert.match(pubblicata.track.sid, /^TR_/);
    assert.equal(pubblicata.track.encryption, Encryption_Type.GCM);

    for (const [identita, opzioni] of [
      ['muto~1', { pubblica: false }],
      ['guarda~1__spett', { pubblica: true }],
    ]) {
      const { s, join: j } = await entra(identita, stanza, opzioni);
      assert.equal(j.participant.permission.canPublish, false, identita);
      s.invia('addTrack', audio('traccia-2'));
      const rifiuto = await s.attendi('requestResponse');
      assert.equal(rifiuto.reason, RequestResponse_Reason.NOT_ALLOWED);
      assert.deepEqual(s.presenti('trackPublished'), []);
      s.chiudi();
    }
    chi.chiudi();
  });

  test('gli attributi si aggiornano per tutti, entro limiti', async () => {
    const stanza = nuovaStanza();
    const { s: a } = await entra('alice~1', stanza);
    const { s: b } = await entra('bob~1', stanza);
    a.invia('updateMetadata', new UpdateParticipantMetadata({ requestId: 7, attributes: { n: 'iv.cifrato' } }));
    assert.equal((await a.attendi('requestResponse', (r) => r.requestId === 7)).reason, RequestResponse_Reason.OK);
    const visto = await b.attendi('update', (u) => u.participants.some((p) => p.attributes.n === 'iv.cifrato'));
    assert.equal(visto.participants[0].identity, 'alice~1');
    for (const [requestId, attributes] of [
      [8, { ['k'.repeat(65)]: 'v' }],
      [9, { n: 'v'.repeat(2049) }],
      [10, Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`k${i}`, 'v']))],
    ]) {
      a.invia('updateMetadata', new UpdateParticipantMetadata({ requestId, attributes }));
      assert.equal((await a.attendi('requestResponse', (r) => r.requestId === requestId)).reason, RequestResponse_Reason.LIMIT_EXCEEDED);
    }
    a.chiudi();
    b.chiudi();
  });

  test('la stessa identità che rientra sostituisce la vecchia', async () => {
    const stanza = nuovaStanza();
    const { s: vecchia } = await entra('alice~1', stanza);
    const { s: nuova } = await entra('alice~1', stanza);
    const via = await vecchia.attendi('leave');
    assert.equal(via.reason, DisconnectReason.DUPLICATE_IDENTITY);
    assert.equal(via.action, LeaveRequest_Action.DISCONNECT);
    await vecchia.chiuso;
    // The room lives on with the new session in it.
    const { join } = await entra('bob~1', stanza);
    assert.deepEqual(join.otherParticipants.map((p) => p.identity), ['alice~1']);
    nuova.invia('updateMetadata', new UpdateParticipantMetadata({ requestId: 3, attributes: { n: 'x' } }));
    assert.equal((await nuova.attendi('requestResponse')).reason, RequestResponse_Reason.OK);
    nuova.chiudi();
  });
});

describe('ripresa', () => {
  test('chi sparisce senza riprendere esce, dopo la finestra, con SIGNAL_CLOSE', async () => {
    const stanza = nuovaStanza();
    const { s: a } = await entra('alice~1', stanza);
    const { s: b } = await entra('bob~1', stanza);
    b.chiudi();
    const via = await a.attendi('update', (u) => u.participants.some((p) => p.identity === 'bob~1' && p.state === ParticipantInfo_State.DISCONNECTED), 4000);
    assert.equal(via.participants[0].disconnectReason, DisconnectReason.SIGNAL_CLOSE);
    a.chiudi();
  });

  test('entro la finestra si riprende la stessa sessione, con i messaggi persi', async () => {
    const stanza = nuovaStanza();
    const { s: b, join } = await entra('bob~1', stanza);
    b.chiudi();
    await b.chiuso;
    const { s: a } = await entra('alice~1', stanza);
    const ripreso = apriSegnale(server.url, await gettone({ identita: 'bob~1', stanza }), { reconnect: '1', sid: join.participant.sid });
    await ripreso.aperto;
    await ripreso.attendi('reconnect');
    // What happened meanwhile is delivered after the resume.
    await ripreso.attendi('update', (u) => u.participants.some((p) => p.identity === 'alice~1'));
    assert.deepEqual(a.presenti('update').filter((u) => u.participants.some((p) => p.state === ParticipantInfo_State.DISCONNECTED)), []);
    a.chiudi();
    ripreso.chiudi();
  });

  const rifiutate = [
    ['un sid sconosciuto', async (stanza, sid) => ({ identita: 'bob~1', stanza, sid: 'PA_AAAAAAAAAAAA' })],
    ["un gettone per un'altra stanza", async (stanza, sid) => ({ identita: 'bob~1', stanza: nuovaStanza(), sid })],
    ["un'altra identità", async (stanza, sid) => ({ identita: 'eve~1', stanza, sid })],
    ['un sid malformato', async (stanza, sid) => ({ identita: 'bob~1', stanza, sid: '../x' })],
  ];
  for (const [nome, caso] of rifiutate) {
    test(`la ripresa con ${nome} rimanda a un ingresso nuovo`, async () => {
      const stanza = nuovaStanza();
      const { s: b, join } = await entra('bob~1', stanza);
      const { identita, stanza: altra, sid } = await caso(stanza, join.participant.sid);
      const r = apriSegnale(server.url, await gettone({ identita, stanza: altra }), { reconnect: '1', sid });
      await r.aperto;
      const via = await r.attendi('leave');
      assert.equal(via.action, LeaveRequest_Action.RECONNECT);
      await r.chiuso;
      // The real bob was not touched.
      assert.deepEqual(b.presenti('leave'), []);
      b.chiudi();
    });
  }
});

describe('ingressi ostili', () => {
  test('messaggi illeggibili o enormi chiudono solo quel client', async () => {
    const stanza = nuovaStanza();
    const { s: buono } = await entra('alice~1', stanza);
    const { s: rumore } = await entra('eve~1', stanza);
    for (let i = 0; i < 10 && rumore.ws.readyState === WebSocket.OPEN; i++) rumore.ws.send(Buffer.from([0xff, 0xff, 0xff, 0x0f, i]));
    await rumore.chiuso;
    const { s: grosso } = await entra('mallory~1', stanza);
    grosso.ws.send(Buffer.alloc(300 * 1024));
    assert.equal((await grosso.chiuso).codice, 1009);
    // The others go on.
    buono.invia('updateMetadata', new UpdateParticipantMetadata({ requestId: 1, attributes: { n: 'ancora' } }));
    assert.equal((await buono.attendi('requestResponse')).reason, RequestResponse_Reason.OK);
    buono.chiudi();
  });

  test('richieste ostili di ogni tipo non fermano gli altri', async () => {
    const stanza = nuovaStanza();
    const { s: buono } = await entra('alice~1', stanza);
    const richieste = [
      ['offer', new SessionDescription({ type: 'offer', sdp: 'v=0\r\nm=audio x\r\n', id: 1 })],
      ['offer', new SessionDescription({ type: 'offer', sdp: 'v=0\r\n' + 'm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:x\r\n'.repeat(40), id: 2 })],
      ['offer', new SessionDescription({ type: 'offer', sdp: 'x'.repeat(200 * 1024), id: 3 })],
      ['answer', new SessionDescription({ type: 'answer', sdp: 'non una risposta', id: 99 })],
      ['trickle', new TrickleRequest({ candidateInit: '{"candidate": 5}', target: SignalTarget.SUBSCRIBER })],
      ['trickle', new TrickleRequest({ candidateInit: 'non json', target: SignalTarget.PUBLISHER })],
      ['addTrack', new AddTrackRequest({ cid: 'c', type: TrackType.DATA, source: TrackSource.CAMERA })],
      ['addTrack', new AddTrackRequest({ cid: 'c', type: TrackType.VIDEO, source: 99 })],
      ['addTrack', new AddTrackRequest({ cid: 'c'.repeat(1000), type: TrackType.VIDEO, source: TrackSource.CAMERA })],
      ['subscription', new UpdateSubscription({ trackSids: Array.from({ length: 1000 }, (_, i) => `TR_${i}`), subscribe: true })],
      ['mute', new MuteTrackRequest({ sid: 'TR_inesistente', muted: true })],
      ['updateMetadata', new UpdateParticipantMetadata({ requestId: 5, metadata: 'm'.repeat(10_000) })],
    ];
    for (const [caso, valore] of richieste) {
      const { s: ostile } = await entra('mallory~1', stanza);
      ostile.invia(caso, valore);
      ostile.invia(caso, valore);
      // Still a working server: a request of the good client is answered.
      buono.invia('updateMetadata', new UpdateParticipantMetadata({ requestId: 1, attributes: { n: caso } }));
      assert.equal((await buono.attendi('requestResponse', (r) => r.requestId === 1)).reason, RequestResponse_Reason.OK, caso);
      ostile.chiudi();
    }
    buono.chiudi();
  });

  test("senza --prova l'API di controllo non esiste", async () => {
    const senza = await avviaServer({ prova: false });
    try {
      const stanza = nuovaStanza();
      const s = apriSegnale(senza.url, await gettone({ identita: 'alice~1', stanza }));
      await s.aperto;
      await s.attendi('join');
      const r = await fetch(`${senza.http}/prova/rimuovi`, { method: 'POST', body: JSON.stringify({ stanza, identita: 'alice~1' }) });
      assert.notEqual(r.status, 200);
      await assert.rejects(s.attendi('leave', () => true, 300));
      s.chiudi();
    } finally {
      await senza.chiudi();
    }
  });
});

describe('avvio', () => {
  const casi = [
    ['senza segreto', {}, [], /manca il segreto API/],
    ['con un segreto corto', { ORVENA_RIUNIONI_SEGRETO: 'corto' }, [], /da 32/],
    ['con il segreto sulla riga di comando', {}, ['--segreto', SEGRETO], /segreto/],
    ['con un file di segreto che non esiste', {}, ['--segreto-file', '/nessun/file'], /segreto non leggibile/],
  ];
  for (const [nome, ambiente, argomenti, errore] of casi) {
    test(`non parte ${nome}`, async () => {
      await assert.rejects(avviaServer({ ambiente, argomenti }), (e) => e.codice === 2 && errore.test(e.errori));
    });
  }
  test('legge la chiave dalla variabile e stampa "pronto <porta>"', async () => {
    const s = await avviaServer({ ambiente: { ORVENA_RIUNIONI_SEGRETO: SEGRETO, ORVENA_RIUNIONI_CHIAVE: CHIAVE } });
    assert.ok(s.porta > 0);
    await s.chiudi();
  });
});
