// The server's pure parts: token grants, option parsing, data packet stamping, the SDP
// helpers and the speaker detector.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { DataPacket, DataPacket_Kind, ActiveSpeakerUpdate, UserPacket } from '@livekit/protocol';
import { SignJWT, UnsecuredJWT } from 'jose';
import { preparaPacchetto } from '../src/dati.mjs';
import { GettoneRifiutato, creaVerificatore } from '../src/gettone.mjs';
import { inattiveNonRifiutate, midInviati } from '../src/media.mjs';
import { OpzioniNonValide, leggiOpzioni } from '../src/opzioni.mjs';
import { Parlanti } from '../src/parlanti.mjs';
import { CHIAVE, SEGRETO, gettone, nuovaStanza } from './ambiente.mjs';

describe('gettone', () => {
  const verifica = creaVerificatore({ chiave: CHIAVE, segreto: SEGRETO });
  const stanza = nuovaStanza();
  const video = (altro) => ({ room: stanza, roomJoin: true, ...altro });

  test('i permessi vengono dal gettone, e uno spettatore non pubblica', async () => {
    const casi = [
      ['a~1', video({ canPublish: true, canPublishData: true }), { canSubscribe: true, canPublish: true, canPublishData: true, canUpdateMetadata: true }],
      ['a~1', video({}), { canSubscribe: true, canPublish: false, canPublishData: false, canUpdateMetadata: true }],
      ['a~1', video({ canSubscribe: false, canUpdateOwnMetadata: false }), { canSubscribe: false, canPublish: false, canPublishData: false, canUpdateMetadata: false }],
      ['a~1__spett', video({ canPublish: true, canPublishData: true }), { canSubscribe: true, canPublish: false, canPublishData: true, canUpdateMetadata: true }],
    ];
    for (const [identita, v, attesi] of casi) {
      const g = await verifica(await gettone({ identita, stanza, video: v, nome: 'Nome' }));
      assert.deepEqual(g.permessi, attesi, identita);
      assert.equal(g.stanza, stanza);
      assert.equal(g.nome, 'Nome');
    }
  });

  test('rifiuta algoritmi diversi da HS256, anche con lo stesso segreto', async () => {
    const segreto = new TextEncoder().encode(SEGRETO);
    const corpo = { video: video({}) };
    const hs512 = await new SignJWT(corpo).setProtectedHeader({ alg: 'HS512' }).setIssuer(CHIAVE).setSubject('a~1').setExpirationTime('5m').sign(segreto);
    const nessuno = new UnsecuredJWT(corpo).setIssuer(CHIAVE).setSubject('a~1').setExpirationTime('5m').encode();
    for (const g of [hs512, nessuno]) await assert.rejects(verifica(g), GettoneRifiutato);
  });

  test('rifiuta un gettone non ancora valido, senza scadenza o con un nome troppo lungo', async () => {
    const segreto = new TextEncoder().encode(SEGRETO);
    const base = () => new SignJWT({ video: video({}) }).setProtectedHeader({ alg: 'HS256' }).setIssuer(CHIAVE).setSubject('a~1');
    const casi = [
      base().setNotBefore('10m').setExpirationTime('20m'),
      base(),
      new SignJWT({ video: video({}), name: 'n'.repeat(129) }).setProtectedHeader({ alg: 'HS256' }).setIssuer(CHIAVE).setSubject('a~1').setExpirationTime('5m'),
    ];
    for (const c of casi) await assert.rejects(verifica(await c.sign(segreto)), GettoneRifiutato);
  });
});

describe('opzioni', () => {
  const ambiente = { ORVENA_RIUNIONI_SEGRETO: SEGRETO };
  test('i valori predefiniti ascoltano solo in locale', () => {
    const o = leggiOpzioni(['--chiave', 'k'], ambiente);
    assert.deepEqual(
      { ...o, segreto: undefined },
      { indirizzo: '127.0.0.1', porta: 7880, chiave: 'k', segreto: undefined, ipMedia: '127.0.0.1', porteMedia: undefined, prova: false, attesaRipresaMs: 30_000 },
    );
    assert.equal(leggiOpzioni(['--chiave', 'k', '--indirizzo', '0.0.0.0'], ambiente).ipMedia, undefined);
  });

  test('il segreto da un file vince sulla variabile', () => {
    const cartella = mkdtempSync(join(tmpdir(), 'riunioni-'));
    try {
      const file = join(cartella, 'segreto');
      writeFileSync(file, `${'s'.repeat(40)}\n`);
      assert.equal(leggiOpzioni(['--chiave', 'k', '--segreto-file', file], ambiente).segreto, 's'.repeat(40));
    } finally {
      rmSync(cartella, { recursive: true, force: true });
    }
  });

  test('rifiuta valori non validi', () => {
    const casi = [
      [['--chiave', 'k', '--porta', '70000'], ambiente],
      [['--chiave', 'k', '--porta', '12ab'], ambiente],
      [['--chiave', 'k', '--indirizzo', 'localhost'], ambiente],
      [['--chiave', 'k w'], ambiente],
      [[], ambiente],
      [['--chiave', 'k'], {}],
      [['--chiave', 'k', '--porte-media', '5000-4000'], ambiente],
      [['--chiave', 'k', '--ip-media', '::1'], ambiente],
      [['--chiave', 'k', '--attesa-ripresa', '0'], ambiente],
      [['--chiave', 'k', '--sconosciuta'], ambiente],
    ];
    for (const [argv, amb] of casi) assert.throws(() => leggiOpzioni(argv, amb), OpzioniNonValide, argv.join(' '));
  });
});

describe('pacchetti di dati', () => {
  const mittente = { identita: 'alice~1', sid: 'PA_aaaaaaaaaaaa' };
  const utente = (campi, esterno = {}) =>
    new DataPacket({ kind: DataPacket_Kind.RELIABLE, ...esterno, value: { case: 'user', value: new UserPacket({ payload: new Uint8Array([1, 2]), topic: 'oc-segnali', ...campi }) } }).toBinary();

  test('il mittente è chi è entrato, qualunque cosa dica il pacchetto', () => {
    const r = preparaPacchetto(utente({ participantIdentity: 'bob~1', participantSid: 'PA_bbbbbbbbbbbb' }, { participantIdentity: 'bob~1' }), mittente);
    const p = DataPacket.fromBinary(r.byte);
    assert.equal(p.participantIdentity, 'alice~1');
    assert.equal(p.participantSid, 'PA_aaaaaaaaaaaa');
    assert.equal(p.value.value.participantIdentity, 'alice~1');
    assert.equal(p.value.value.topic, 'oc-segnali');
  });

  test('i destinatari vengono dal pacchetto o dal contenuto utente', () => {
    assert.deepEqual(preparaPacchetto(utente({ destinationIdentities: ['bob~1'] }), mittente).destinatari, ['bob~1']);
    assert.deepEqual(preparaPacchetto(utente({ destinationIdentities: ['bob~1'] }, { destinationIdentities: ['eve~1'] }), mittente).destinatari, ['eve~1']);
    assert.equal(preparaPacchetto(utente({}), mittente).destinatari, null);
  });

  test('scarta ciò che un client non può mandare', () => {
    const parlante = new DataPacket({ value: { case: 'speaker', value: new ActiveSpeakerUpdate({ speakers: [] }) } }).toBinary();
    const casi = [
      parlante,
      new Uint8Array(0),
      new Uint8Array(70 * 1024),
      new Uint8Array([0xff, 0xff, 0xff, 0xff, 0x0f]),
      utente({ destinationIdentities: Array.from({ length: 65 }, (_, i) => `x~${i}`) }),
    ];
    for (const c of casi) assert.equal(preparaPacchetto(c, mittente), null);
  });
});

describe('SDP', () => {
  const offerta = [
    'v=0',
    'a=group:BUNDLE 0 1 2 3',
    'm=audio 0 UDP/TLS/RTP/SAVPF 111',
    'a=inactive',
    'a=mid:0',
    'm=video 9 UDP/TLS/RTP/SAVPF 96',
    'a=sendonly',
    'a=mid:1',
    'm=video 0 UDP/TLS/RTP/SAVPF 96',
    'a=sendonly',
    'a=mid:2',
    'm=audio 9 UDP/TLS/RTP/SAVPF 111',
    'a=recvonly',
    'a=mid:3',
    '',
  ].join('\r\n');

  test('le sezioni che inviano', () => {
    assert.deepEqual([...midInviati(offerta)], ['1']);
  });

  test('una sezione inattiva resta nel gruppo invece di essere rifiutata', () => {
    const fuori = inattiveNonRifiutate(offerta);
    assert.match(fuori, /m=audio 9 UDP\/TLS\/RTP\/SAVPF 111\r\na=inactive\r\na=mid:0/);
    // A truly rejected section (port 0 without inactive) is left as it is.
    assert.match(fuori, /m=video 0 UDP\/TLS\/RTP\/SAVPF 96\r\na=sendonly\r\na=mid:2/);
    assert.equal(fuori.length, offerta.length);
  });
});

describe('parlanti', () => {
  test('chi parla forte è attivo, il silenzio no, e chi tace esce', async () => {
    const p = new Parlanti();
    p.registra('PA_a', 20);
    p.registra('PA_b', 127);
    p.registra('PA_c', 200);
    p.registra('PA_d', -3);
    assert.deepEqual(
      p.cambiamenti().map((c) => [c.sid, c.active]),
      [['PA_a', true]],
    );
    assert.deepEqual(p.cambiamenti(), []);
    await new Promise((ok) => setTimeout(ok, 1100));
    assert.deepEqual(p.cambiamenti(), [{ sid: 'PA_a', level: 0, active: false }]);
  });
});
