/// <reference types="node" />
// The call screen's rules, the group subscription rules, and what participants tell each
// other inside the room under the call's key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cifraNome, cifraSegnale, decifraNome, decifraSegnale } from '../../src/chiamate/cifra_stanza';
import { scegliVideo, type PartecipanteVisto, type Qualita } from '../../src/chiamate/iscrizioni';
import { pagine, Relatore, testoStato, timbro, verso } from '../../src/chiamate/regole_schermo';
import { eventoDa, type Chiamata } from '../../src/chiamate/strato';

const t = (testo: string, ...v: string[]) => testo.replace(/\{(\d)\}/g, (_, i) => v[Number(i)] ?? '');
const base: Chiamata = { cid: 'c', chat: 'x', nome: 'Bruno', video: false, uscita: true, gruppo: false, link: false, fase: 'squilla' };

test('status text by situation', () => {
  const casi: [Partial<Chiamata>, boolean, string][] = [
    [{ fase: 'arriva', uscita: false }, false, 'Chiamata vocale in arrivo'],
    [{ fase: 'arriva', uscita: false, video: true }, false, 'Videochiamata in arrivo'],
    [{ fase: 'arriva', uscita: false, gruppo: true, da: 'Ada', video: true }, false, 'Ada ti chiama · video'],
    [{ fase: 'finita', motivo: 'Nessuna risposta' }, false, 'Nessuna risposta'],
    [{ fase: 'finita' }, false, 'Chiamata terminata'],
    [{ fase: 'in_corso', inizio: 0 }, true, 'Riconnessione…'],
    [{ fase: 'squilla' }, false, 'Squilla…'],
    [{ fase: 'squilla', gruppo: true }, false, 'Chiamata di gruppo: squilla…'],
    [{ fase: 'connetto' }, false, 'Connessione cifrata…'],
    [{ fase: 'in_corso', inizio: 1_000 }, false, '2:05'],
  ];
  for (const [campi, ricollego, atteso] of casi) assert.equal(testoStato({ ...base, ...campi }, ricollego, 126_000, t), atteso, JSON.stringify(campi));
});

test('postmark, grid pages and swipes', () => {
  assert.equal(timbro(new Date(2026, 11, 4)), '4 · XII · 26');
  assert.equal(pagine(11, 600), 3, '11 people on a narrow window: 3 pages of 4');
  assert.equal(pagine(11, 1200), 2);
  assert.equal(pagine(1, 600), 1);
  assert.deepEqual([verso(-60, 10), verso(60, 10), verso(30, 0), verso(50, 70)], [1, -1, 0, 0]);
});

test('a new loudest speaker becomes main only after 1.5 s first', () => {
  const r = new Relatore();
  const presenti = ['a', 'b', 'c'];
  assert.equal(r.scegli(undefined, presenti, 0), 'a', 'no speaker yet: the first participant');
  assert.equal(r.scegli('b', presenti, 100), 'b', 'the first known speaker takes it at once');
  assert.equal(r.scegli('c', presenti, 200), 'b');
  assert.equal(r.scegli('c', presenti, 1_600), 'b');
  assert.equal(r.scegli('c', presenti, 1_700), 'c');
  assert.equal(r.scegli('b', presenti, 1_800), 'c', 'a brief return does not switch back');
  assert.equal(r.scegli('c', presenti, 1_900), 'c');
  assert.equal(r.scegli(undefined, ['a', 'b'], 2_000), 'a', 'the main speaker left');
});

test('group video choice: a shared screen wins; many cameras or wishes lower the quality', () => {
  const cam = { cifrata: true, muta: false };
  const persone = (n: number): PartecipanteVisto[] => Array.from({ length: n }, (_, i) => ({ identita: `p${i}`, camera: cam }));
  const desideri = (n: number, q: Qualita) => new Map(Array.from({ length: n }, (_, i) => [`p${i}`, q] as [string, Qualita]));

  const schermo = scegliVideo([...persone(2), { identita: 'p9', schermo: cam }], 'io__schermo', desideri(2, 'alta'));
  assert.deepEqual([schermo.schermo, schermo.camere.size], ['p9', 0]);
  const mio = scegliVideo([...persone(1), { identita: 'io__schermo', schermo: cam }], 'io__schermo', desideri(1, 'alta'));
  assert.equal(mio.schermo, undefined, 'the own screen connection is never received');
  assert.equal(scegliVideo([{ identita: 'p0', schermo: { cifrata: false, muta: false } }], 'x', new Map()).schermo, undefined, 'an unencrypted screen is not chosen');

  const casi: [number, number, Qualita, Qualita][] = [
    [4, 4, 'media', 'media'],
    [12, 9, 'media', 'bassa'],   // 12 cameras in grid view: visible tiles low
    [12, 10, 'alta', 'media'],   // more than 9 wishes: high becomes medium
    [5, 10, 'alta', 'alta'],     // wishes for people without a camera do not count
  ];
  for (const [camere, voluti, q, atteso] of casi) {
    const scelta = scegliVideo(persone(camere), 'x', desideri(voluti, q));
    assert.deepEqual(new Set(scelta.camere.values()), new Set([atteso]), `${camere} camere, ${voluti} desideri ${q}`);
    assert.equal(scelta.camere.size, Math.min(camere, voluti));
  }
  const muta = scegliVideo([{ identita: 'p0', camera: { cifrata: true, muta: true } }], 'x', desideri(1, 'alta'));
  assert.equal(muta.camere.size, 0, 'a muted camera is not requested');
});

test('names and signals are readable only under the call key', async () => {
  const n = await cifraNome('Ada Lovelace', 'k1');
  assert.match(n, /^[A-Za-z0-9+/=]+\.[A-Za-z0-9+/=]+$/);
  assert.equal(await decifraNome(n, 'k1'), 'Ada Lovelace');
  assert.equal(await decifraNome(n, 'k2'), undefined);
  assert.equal(await decifraNome(await cifraNome('', 'k1'), 'k1'), 'Partecipante');
  assert.equal([...(await decifraNome(await cifraNome('é'.repeat(80), 'k1'), 'k1'))!].length, 64);
  for (const guasto of ['', 'abc', 'a.b.c', `${'A'.repeat(16)}.AAAA`]) assert.equal(await decifraNome(guasto, 'k1'), undefined, guasto);

  const s = await cifraSegnale({ t: 'video?', n: 'bm9uY2U=' }, 'k1');
  assert.deepEqual(await decifraSegnale(s, 'k1'), { t: 'video?', n: 'bm9uY2U=' });
  assert.equal(await decifraSegnale(s, 'k2'), undefined);
  assert.equal(await decifraSegnale(s.slice(0, 27), 'k1'), undefined, 'shorter than 28 bytes');
  assert.equal(await decifraSegnale(await cifraSegnale({ t: 'ciao' as 'video?', n: 'x' }, 'k1'), 'k1'), undefined, 'not a kind');
  assert.equal(await decifraSegnale(await cifraSegnale({ t: 'video-si', n: '' }, 'k1'), 'k1'), undefined, 'empty nonce');
});

test('call events from synchronisation: malformed ones are dropped', () => {
  const cid = '0123456789abcdef0123456789abcdef';
  assert.deepEqual(eventoDa({ cid, f: 'invito', chat: 'c', da: 'a', nome: 'Ada', video: true, gruppo: false, nomeChat: 'Ada', ts: 5 }), {
    cid, f: 'invito', chat: 'c', da: 'a', nome: 'Ada', video: true, gruppo: false, nomeChat: 'Ada', ts: 5,
  });
  for (const guasto of [null, {}, { cid: 'x', f: 'invito', chat: 'c' }, { cid, f: 'boh', chat: 'c' }, { cid, f: 'fine' }])
    assert.equal(eventoDa(guasto), undefined, JSON.stringify(guasto));
});
