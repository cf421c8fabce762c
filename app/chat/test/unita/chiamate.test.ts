/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DiagnosiChiamata } from '../../src/chiamate/diagnosi';
import { gettoneDa } from '../../src/chiamate/gettone';
import { dettaglioEsito, filtra, leggiRegistro, quandoChiamata } from '../../src/chiamate/regole_registro';
import { StratoChiamate, type EventoChiamata } from '../../src/chiamate/strato';

const CID = '0123456789abcdef0123456789abcdef';
const ALTRO = 'ffffffffffffffffffffffffffffffff';

// A call layer over a scripted core, a media session that waits for the test, tones and
// timers that only note what they are asked, and a clock the test moves.
function banco({ sessioneFallisce = false, consenso = true } = {}) {
  const ora = { t: 1_000_000 };
  const azioni: { chat: string; a: string; cid?: unknown }[] = [];
  const toni: string[] = [];
  const invii: { d: string; cid: string; righe: string[] }[] = [];
  const log: string[] = [];
  const pubblicati: { chat: string; x: Record<string, unknown> }[] = [];
  let attivita = 0;
  let timer: { quando: number; f: () => void; via: boolean }[] = [];
  const dopo = (ms: number, f: () => void) => {
    const t = { quando: ora.t + ms, f, via: false };
    timer.push(t);
    return () => void (t.via = true);
  };
  const avanza = (ms: number) => {
    ora.t += ms;
    for (;;) {
      const pronto = timer.find((t) => !t.via && t.quando <= ora.t);
      if (!pronto) break;
      pronto.via = true;
      pronto.f();
    }
    timer = timer.filter((t) => !t.via);
  };
  const sessioni: string[] = [];
  const diagnosi = new DiagnosiChiamata({
    log: (r) => void log.push(r),
    invia: (corpo) => void invii.push(JSON.parse(corpo)),
    consenso: () => consenso,
    adesso: () => ora.t,
    ogni: (ms, f) => {
      let ferma = () => {};
      const giro = () => {
        ferma = dopo(ms, () => (f(), giro()));
      };
      giro();
      return () => ferma();
    },
    dopo,
  });
  const strato = new StratoChiamate({
    async azione(chat, dati) {
      azioni.push({ chat, a: String(dati.a), cid: dati.cid });
      if (dati.a === 'chiama') return { cid: CID, chiave: 'k', indice: 3 };
      if (dati.a === 'rispondi') return { cid: dati.cid, chiave: 'k', indice: 3 };
      if (dati.a === 'link_chiamata') return { cid: CID, chiave: 'chiave-link', url: `https://chat.example/c/${CID}#chiave-link`, video: dati.video };
      if (dati.a === 'entra_link') return { cid: dati.cid, chiave: 'k-media', indice: 0, url: 'ws://127.0.0.1:7880' };
      if (dati.a === 'chiamate_attese')
        return { chiamate: [{ cid: CID, chat: 'bruno', da: 'b0', nomeDa: 'Bruno', nome: 'Bruno', video: true, gruppo: false, ts: ora.t - 10_000 }] };
      return { ok: true };
    },
    async pubblica(chat, x) {
      pubblicati.push({ chat, x });
    },
    chat: (id) => (id === 'gruppo' ? { nome: 'Amici', gruppo: true } : { nome: 'Bruno', gruppo: false }),
    sessione: {
      avvia: async (c, chiave, indice) => {
        sessioni.push(`${c.cid.slice(0, 4)} ${chiave} ${indice}`);
        if (sessioneFallisce) throw new Error('Connessione alla stanza non riuscita');
      },
      termina: () => void sessioni.push('termina'),
    },
    toni: { suona: (t) => void toni.push(t), ferma: () => void toni.push('ferma') },
    diagnosi,
    descrizione: () => 'linux visibile chromium',
    attivita: () => {
      attivita++;
      return () => void attivita--;
    },
    dopo,
    adesso: () => ora.t,
    t: (testo, ...v) => testo.replace('{0}', v[0] ?? ''),
  });
  const invito = (extra: Partial<EventoChiamata> = {}): EventoChiamata => ({
    cid: CID, f: 'invito', chat: 'bruno', da: 'b0', nome: 'Bruno', video: false, gruppo: false, nomeChat: 'Bruno', ts: ora.t, ...extra,
  });
  return { strato, azioni, toni, sessioni, log, invii, pubblicati, avanza, invito, ora, attivita: () => attivita, diagnosi };
}

const riposa = () => new Promise((r) => setImmediate(r));

test('an outgoing call nobody answers: ring-back, then "Nessuna risposta" after 60 s and the record closed', async () => {
  const b = banco();
  await b.strato.chiama('bruno', false);
  await riposa();
  assert.equal(b.strato.attuale?.fase, 'squilla');
  assert.equal(b.strato.attuale?.nome, 'Bruno');
  assert.deepEqual(b.toni, ['ritorno']);
  assert.deepEqual(b.sessioni, ['0123 k 3']);
  assert.equal(b.attivita(), 1, 'a call holds off a silent restart');
  assert.match(b.log[0], /^chiamata: chiamo 01234567 linux visibile chromium$/);
  // A second placement while this one rings does nothing.
  await b.strato.chiama('bruno', true);
  assert.equal(b.azioni.filter((a) => a.a === 'chiama').length, 1);

  b.avanza(60_000);
  assert.equal(b.strato.attuale?.fase, 'finita');
  assert.equal(b.strato.attuale?.motivo, 'Nessuna risposta');
  assert.deepEqual(b.azioni.at(-1), { chat: 'bruno', a: 'fine_chiamata', cid: CID });
  assert.equal(b.attivita(), 0);
  assert.ok(b.sessioni.includes('termina'));
  b.avanza(1_800);
  assert.equal(b.strato.attuale, undefined);
});

test('the first participant makes the call in progress once; the no-answer timer then does nothing', async () => {
  const b = banco();
  await b.strato.chiama('bruno', true);
  const c = b.strato.attuale!;
  b.strato.inCorso(c);
  b.strato.inCorso(c);
  assert.equal(c.fase, 'in_corso');
  assert.equal(c.inizio, b.ora.t);
  assert.equal(b.azioni.filter((a) => a.a === 'in_corso').length, 1);
  b.avanza(61_000);
  assert.equal(c.fase, 'in_corso');
  b.strato.evento({ ...b.invito(), f: 'fine' });
  assert.equal(c.motivo, 'Chiamata terminata');
});

test('what ends a call, by signal and phase', async () => {
  const casi: { come: 'arriva' | 'esce'; evento: Partial<EventoChiamata>; motivo: string | undefined }[] = [
    { come: 'esce', evento: { f: 'rifiuta' }, motivo: 'Bruno ha rifiutato' },
    { come: 'esce', evento: { f: 'occupato' }, motivo: "Bruno è occupato in un'altra chiamata" },
    { come: 'arriva', evento: { f: 'fine' }, motivo: 'Chiamata persa' },
    { come: 'arriva', evento: { f: 'accetta', altroDispositivo: true }, motivo: 'Risposto su un altro dispositivo' },
    { come: 'arriva', evento: { f: 'rifiuta', altroDispositivo: true }, motivo: 'Chiamata rifiutata' },
    { come: 'arriva', evento: { f: 'fine', cid: ALTRO }, motivo: undefined },  // another call's
    { come: 'esce', evento: { f: 'accetta' }, motivo: undefined },           // the media decides
  ];
  for (const c of casi) {
    const b = banco();
    if (c.come === 'esce') await b.strato.chiama('bruno', false);
    else b.strato.evento(b.invito());
    b.strato.evento({ ...b.invito(), ...c.evento });
    assert.equal(b.strato.attuale?.motivo, c.motivo, JSON.stringify(c));
  }
});

test('an incoming call rings until its minute is over (at least 5 s); a second invitation is answered busy', async () => {
  const b = banco();
  b.strato.evento(b.invito({ ts: b.ora.t - 59_000, video: true }));
  const c = b.strato.attuale!;
  assert.deepEqual([c.fase, c.da, c.daId, c.uscita], ['arriva', 'Bruno', 'b0', false]);
  assert.deepEqual(b.toni, ['squillo']);
  b.strato.evento(b.invito({ cid: ALTRO, chat: 'carla' }));
  assert.deepEqual(b.azioni.at(-1), { chat: 'carla', a: 'occupato', cid: ALTRO });
  assert.equal(b.strato.attuale, c);
  b.avanza(4_999);
  assert.equal(c.fase, 'arriva');
  b.avanza(1);
  assert.equal(c.motivo, 'Chiamata persa');
});

test('answering: the requested video, the key from the core, and a failed session ends with its text', async () => {
  const b = banco({ sessioneFallisce: true });
  b.strato.evento(b.invito({ video: true }));
  await b.strato.rispondi(false);
  await riposa();
  assert.deepEqual(b.azioni.map((a) => a.a), ['rispondi']);
  assert.equal(b.strato.attuale?.video, false);
  assert.equal(b.strato.attuale?.motivo, 'Connessione alla stanza non riuscita');
  // Declining and hanging up while it rings both decline.
  const d = banco();
  d.strato.evento(d.invito());
  await d.strato.riaggancia();
  assert.deepEqual(d.azioni.map((a) => a.a), ['rifiuta']);
  assert.equal(d.strato.attuale?.motivo, 'Chiamata rifiutata');
});

test('waiting calls: open records closed first, then a call still ringing rings', async () => {
  const b = banco();
  await b.strato.cercaAttese();
  assert.deepEqual(b.azioni.map((a) => a.a), ['chiudi_aperte', 'chiamate_attese']);
  assert.equal(b.strato.attuale?.fase, 'arriva');
  assert.equal(b.strato.attuale?.video, true);
  b.avanza(50_000);
  assert.equal(b.strato.attuale?.motivo, 'Chiamata persa');
});

test('diagnostic lines go to the server only with the user\'s consent and a session from the token', async () => {
  for (const consenso of [true, false]) {
    const b = banco({ consenso });
    await b.strato.chiama('bruno', false);
    for (let i = 0; i < 250; i++) b.diagnosi.riga(`riga ${i}`);
    b.diagnosi.avviaInvio('non-esadecimale', CID);
    assert.equal(b.invii.length, 0);
    b.diagnosi.avviaInvio('a'.repeat(32), CID);
    if (!consenso) {
      b.strato.termina('Chiamata terminata');
      b.avanza(10_000);
      assert.equal(b.invii.length, 0);
      continue;
    }
    assert.deepEqual(b.invii.map((i) => i.righe.length), [200]);
    assert.match(b.invii[0].righe[0], /^\+0\.0s chiamo 01234567 /);
    b.avanza(4_000);
    assert.deepEqual(b.invii.map((i) => i.righe.length), [200, 51]);
    b.strato.termina('Chiamata terminata');
    b.avanza(1_500);
    assert.match(b.invii.at(-1)!.righe.at(-1)!, /fine: Chiamata terminata \(fase squilla\)$/);
    const dopo = b.invii.length;
    b.avanza(20_000);
    assert.equal(b.invii.length, dopo, 'uploading stopped');
  }
});

test('a live stream: joined as host, announced in its channel, and marked ended when it ends', async () => {
  const b = banco();
  await b.strato.avviaDiretta('canale1', 'Concerto', true);
  const c = b.strato.attuale!;
  assert.equal(c.nome, '🔴 Concerto');
  assert.equal(c.diretta, true);
  assert.equal(c.spettatore, false);
  assert.deepEqual(b.sessioni, ['0123 k-media 0']);
  const annuncio = { k: 'diretta', cid: CID, chiave: 'chiave-link', titolo: 'Concerto', video: true };
  assert.deepEqual(b.pubblicati, [{ chat: 'canale1', x: annuncio }]);
  await assert.rejects(b.strato.avviaDiretta('canale1', 'Altro', false), /Sei già in una chiamata/);

  await b.strato.riaggancia();
  assert.deepEqual(b.pubblicati.at(-1), { chat: 'canale1', x: { ...annuncio, fine: true } });
  assert.equal(b.pubblicati.length, 2);

  // A spectator, and a stream whose session failed before it was announced, post nothing.
  const s = banco();
  await s.strato.entraLink(CID, 'chiave-link', true, { titolo: 'Concerto', canale: 'canale1', spettatore: true });
  await s.strato.riaggancia();
  const f = banco({ sessioneFallisce: true });
  await f.strato.avviaDiretta('canale1', 'Concerto', true);
  assert.equal(f.strato.attuale?.fase, 'finita');
  assert.deepEqual([s.pubblicati, f.pubblicati], [[], []]);
});

test('the call log\'s rows: entries read defensively, the missed filter, the time and the length or outcome', () => {
  const voci = leggiRegistro({
    chiamate: [
      { cid: 'a', chat: 'c', nome: 'Bruno', esito: 'risposta', durata: 125, ts: 1, uscita: true },
      { cid: 'b', esito: 'persa' },
      { esito: 'persa' },
      'x',
    ],
  });
  assert.deepEqual(voci.map((v) => v.cid), ['a', 'b']);
  assert.deepEqual(filtra(voci, 'perse').map((v) => v.cid), ['b']);
  assert.deepEqual(leggiRegistro({ chiamate: 'no' }), []);
  const casi: [string, number, object][] = [
    ['risposta', 125, { durata: '2:05' }],
    ['risposta', 0, { durata: '0:00' }],
    ['persa', 0, { etichetta: 'Persa' }],
    ['rifiutata', 0, { etichetta: 'Rifiutata' }],
    ['annullata', 0, { etichetta: 'Annullata' }],
    ['occupato', 0, { etichetta: 'Occupato' }],
    ['squilla', 0, { etichetta: 'In corso' }],
    ['in_corso', 0, { etichetta: 'In corso' }],
  ];
  for (const [esito, durata, atteso] of casi) assert.deepEqual(dettaglioEsito({ ...voci[0], esito, durata }), atteso, esito);

  const adesso = new Date(2026, 11, 14, 18, 30).getTime();
  const quando = (d: Date) => quandoChiamata(d.getTime(), adesso, 'it-IT', 'Oggi', 'Ieri');
  assert.equal(quando(new Date(2026, 11, 14, 9, 5)), 'Oggi, 09:05');
  assert.equal(quando(new Date(2026, 11, 13, 23, 59)), 'Ieri, 23:59');
  assert.equal(quando(new Date(2026, 11, 3, 14, 0)), '3 dicembre, 14:00');
});

test('a token answer is used only with a websocket address and a token of token characters', () => {
  const token = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhIn0.c2ln';
  assert.deepEqual(gettoneDa({ url: 'wss://riunioni.example', token, diag: 'd1' }), { url: 'wss://riunioni.example', token, diag: 'd1' });
  assert.deepEqual(gettoneDa({ url: 'ws://127.0.0.1:7880', token }), { url: 'ws://127.0.0.1:7880', token });
  for (const cattivo of [
    { url: 'https://riunioni.example', token },
    { url: 'javascript:alert(1)', token },
    { url: 'wss://utente:segreto@riunioni.example', token },
    { url: 'non un indirizzo', token },
    { url: 'wss://riunioni.example', token: 'a b' },
    { url: 'wss://riunioni.example', token: 'x'.repeat(9_000) },
    { url: 'wss://riunioni.example' },
    null,
  ]) assert.throws(() => gettoneDa(cattivo), /Chiamata non riuscita/, JSON.stringify(cattivo));
});
