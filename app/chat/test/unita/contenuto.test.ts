/// <reference types="node" />
// A bubble's content: the text formatting, what is read from peers' attachments and
// structured content, and the numbers the pieces draw (sizes, waveform, photo scaling).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { impostaLingua } from '../../src/lingua/lingua';
import { formatta, type Blocco, type Pezzo } from '../../src/conversazione/contenuto/formato';
import {
  barreOnda, comeFoto, coordinate, dueLettere, durataTesto, etichettaByte, etichettaVelocita, indirizzoGeo, leggiAllegato,
  leggiExtra, mostraTesto, misuraFoto, nomeFoto, quota, scelteDopo, testoInvio, tipoDelFile, velocitaDopo, type Velocita,
} from '../../src/conversazione/contenuto/regole';

// A compact writing of the tree: ⟨b:…⟩ bold, ⟨i:…⟩ italic, ⟨s:…⟩ strike, ⟨c:…⟩ code,
// ⟨a:…⟩ link, ⟨@:…⟩ mention; blocks joined by " | ", list items as [segno] and code blocks as ⟨pre:…⟩.
const SEGNI = { grassetto: 'b', corsivo: 'i', barrato: 's' };
function pezzi(p: Pezzo[]): string {
  return p
    .map((x) => {
      switch (x.k) {
        case 'testo': return x.t;
        case 'codice': return `⟨c:${x.t}⟩`;
        case 'link': return `⟨a:${x.url}⟩`;
        case 'menzione': return `⟨@:${x.t}⟩`;
        default: return `⟨${SEGNI[x.k]}:${pezzi(x.figli)}⟩`;
      }
    })
    .join('');
}
const scritto = (b: Blocco[]) =>
  b.map((x) => (x.k === 'codice' ? `⟨pre:${x.t}⟩` : x.k === 'voce' ? `[${x.segno}]${pezzi(x.figli)}` : pezzi(x.figli))).join(' | ');

test('text formatting: markers, nesting, links, mentions, lists and code blocks', () => {
  const casi: [string, string][] = [
    ['ciao', 'ciao'],
    ['*grassetto* e _corsivo_ e ~barrato~ e `codice`', '⟨b:grassetto⟩ e ⟨i:corsivo⟩ e ⟨s:barrato⟩ e ⟨c:codice⟩'],
    // Bold, italic and strike hold further formatting; code holds none.
    ['*a _b ~c~_ d*', '⟨b:a ⟨i:b ⟨s:c⟩⟩ d⟩'],
    ['`*non* _qui_`', '⟨c:*non* _qui_⟩'],
    ['~*x*~', '⟨s:⟨b:x⟩⟩'],
    // Unclosed markers stay as they are; none crosses a line break.
    ['*aperto e mai chiuso', '*aperto e mai chiuso'],
    ['*a\nb*', '*a | b*'],
    ['_x', '_x'],
    ['**', '**'],
    // The first match from the left wins, also over a later and longer one.
    ['_a *b_ c*', '⟨i:a *b⟩ c*'],
    ['parola_con_trattini', 'parola⟨i:con⟩trattini'],
    // Addresses: up to whitespace or "<", without trailing punctuation, brackets and quotes.
    ['vedi https://esempio.it/a?b=1.', 'vedi ⟨a:https://esempio.it/a?b=1⟩.'],
    ['(https://esempio.it/x).', '(⟨a:https://esempio.it/x⟩).'],
    ['«http://esempio.it»!', '«⟨a:http://esempio.it⟩»!'],
    ['"https://a.it/b", poi', '"⟨a:https://a.it/b⟩", poi'],
    ['https://a.it/x<b>', '⟨a:https://a.it/x⟩<b>'],
    ['https://a.it/p_q_r', '⟨a:https://a.it/p_q_r⟩'],
    ['https://', 'https://'],
    ['https://...', 'https://...'],
    ['ftp://a.it javascript:alert(1)', 'ftp://a.it javascript:alert(1)'],
    ['*https://a.it*', '⟨b:⟨a:https://a.it⟩⟩'],
    // Mentions: letters, digits, "_" and ".", and a capitalised second word after a space.
    ['ciao @ada_r.', 'ciao ⟨@:@ada_r.⟩'],
    ['@Ada Rossi dice', '⟨@:@Ada Rossi⟩ dice'],
    ['@ada rossi', '⟨@:@ada⟩ rossi'],
    ['@', '@'],
    // Markup is characters.
    ['<script>alert(1)</script>', '<script>alert(1)</script>'],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
    // Lists.
    ['- uno\n* due\n• tre\n  12. dodici', '[•]uno | [•]due | [•]tre | [12.]dodici'],
    ['-senza spazio\n*grassetto*', '-senza spazio | ⟨b:grassetto⟩'],
    ['riga\n\naltra', 'riga |  | altra'],
    ['1. *primo*', '[1.]⟨b:primo⟩'],
    // Code blocks: one line break removed at each end; an unclosed one runs to the end.
    ['prima\n```\nx = *1*\n```\ndopo', 'prima | ⟨pre:x = *1*⟩ | dopo'],
    ['a\n\n```b```\n\nc', 'a |  | ⟨pre:b⟩ |  | c'],
    ['```a```', '⟨pre:a⟩'],
    ['```\n\nb\n\n```', '⟨pre:\nb\n⟩'],
    ['x ```resto *non* formattato', 'x  | ⟨pre:resto *non* formattato⟩'],
  ];
  for (const [testo, atteso] of casi) assert.equal(scritto(formatta(testo)), atteso, JSON.stringify(testo));
});

test('text formatting: markup stays one text piece', () => {
  assert.deepEqual(formatta('<b onclick="x()">ciao</b>'), [{ k: 'riga', figli: [{ k: 'testo', t: '<b onclick="x()">ciao</b>' }] }]);
});

test('sizes, durations and speeds as the bubbles write them', () => {
  impostaLingua('it');
  const byte: [number, string][] = [
    [0, '0 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '2 KB'], [1_048_575, '1024 KB'], [1_048_576, '1,0 MB'],
    [26_214_400, '25,0 MB'], [2_621_440, '2,5 MB'],
  ];
  for (const [n, atteso] of byte) assert.equal(etichettaByte(n), atteso, String(n));
  impostaLingua('en');
  assert.equal(etichettaByte(2_621_440), '2.5 MB');
  assert.equal(etichettaVelocita(1.5), '1.5×');
  impostaLingua('it');
  assert.deepEqual([0, 999, 1000, 59_999, 60_000, 754_000, -5].map(durataTesto), ['0:00', '0:00', '0:01', '0:59', '1:00', '12:34', '0:00']);
  const giro: Velocita[] = [1];
  for (let i = 0; i < 3; i++) giro.push(velocitaDopo(giro[giro.length - 1]));
  assert.deepEqual(giro.map(etichettaVelocita), ['1×', '1,5×', '2×', '1×']);
});

test('waveform: 32 bars of 4 to 28 px, each the loudest level of its share', () => {
  assert.deepEqual(barreOnda(Array(32).fill(0)), Array(32).fill(4));
  assert.deepEqual(barreOnda(Array(32).fill(31)), Array(32).fill(28));
  // 48 levels: bar i covers levels 1.5·i to 1.5·(i+1).
  const livelli = Array.from({ length: 48 }, (_, i) => (i === 3 ? 31 : 0));
  const barre = barreOnda(livelli);
  assert.equal(barre.length, 32);
  assert.deepEqual(barre.map((h, i) => [i, h]).filter(([, h]) => h !== 4), [[2, 28]]);
  // Fewer levels than bars: each bar takes the level under it.
  assert.deepEqual(barreOnda([0, 31], 4), [4, 4, 28, 28]);
  assert.equal(barreOnda([15.5])[0], Math.round(4 + (15.5 / 31) * 24));
  // No waveform: a fixed pattern, the same every time, never flat.
  const fissa = barreOnda(null);
  assert.equal(fissa.length, 32);
  assert.deepEqual(barreOnda([]), fissa);
  assert.ok(new Set(fissa).size > 3 && fissa.every((h) => h >= 4 && h <= 28));
});

test('outgoing photos: the longer side at most 2,048 px, never enlarged, named .jpg', () => {
  const misure: [number, number, number, number][] = [
    [4000, 3000, 2048, 1536],
    [3000, 4000, 1536, 2048],
    [2048, 2048, 2048, 2048],
    [2049, 10, 2048, 10],
    [800, 600, 800, 600],
    [10000, 1, 2048, 1],
    [1, 1, 1, 1],
  ];
  for (const [l, a, el, ea] of misure) assert.deepEqual(misuraFoto(l, a), { larghezza: el, altezza: ea }, `${l}×${a}`);
  const nomi: [string, string][] = [
    ['IMG_0001.HEIC', 'IMG_0001.jpg'], ['vacanze.png', 'vacanze.jpg'], ['foto.tar.gz', 'foto.tar.jpg'], ['senza', 'senza.jpg'],
    ['', 'foto.jpg'], ['.nascosto', '.nascosto.jpg'], ['C:\\cartella\\a.webp', 'a.jpg'],
  ];
  for (const [n, atteso] of nomi) assert.equal(nomeFoto(n), atteso, n);
  const tipi: [string, boolean][] = [['image/jpeg', true], ['image/png', true], ['image/GIF', false], ['image/gif', false], ['video/mp4', false], ['', false], ['application/pdf', false]];
  for (const [type, atteso] of tipi) assert.equal(comeFoto({ type, name: 'x' }), atteso, type);
  assert.equal(testoInvio('file', 'relazione.pdf'), '📄 Invio di relazione.pdf…');
  assert.equal(testoInvio('foto'), '📷 Invio della foto…');
});

test('attachments from peers: kinds, fields and types checked', () => {
  assert.equal(leggiAllegato(null), null);
  assert.equal(leggiAllegato({ tipo: 'eseguibile', nome: 'x' }), null);
  assert.equal(leggiAllegato('foto'), null);
  const a = leggiAllegato({
    tipo: 'vocale', nome: 7, mime: 'audio/webm', byte: -3, durata: 'lunga', onda: [3, 40, 'x', -1, 12.4], una_volta: true,
    anteprima: 'non base64!', visto: 'sì',
  });
  assert.deepEqual(a, {
    tipo: 'vocale', nome: '', mime: 'audio/webm', byte: 0, durata: null, onda: [3, 0, 0, 0, 12], anteprima: null,
    unaVolta: true, visto: false, grande: false, pezzi: 0,
  });
  assert.equal(leggiAllegato({ tipo: 'foto', unaVolta: true })?.unaVolta, true);
  assert.equal(leggiAllegato({ tipo: 'file', nome: 'x'.repeat(5000) })?.nome.length, 255);
  assert.equal(leggiAllegato({ tipo: 'video', anteprima: '/9j/4AAQ' })?.anteprima, '/9j/4AAQ');
});

test('structured content from peers: what is kept, what is refused', () => {
  const casi: [unknown, unknown][] = [
    [{ k: 'sconosciuto' }, null],
    [{ k: 'link', url: 'javascript:alert(1)' }, null],
    [{ k: 'link', url: 'https://a.it', titolo: 5, immagine: 'https://traccia.it/pixel.png' },
      { k: 'link', url: 'https://a.it', titolo: '', descrizione: '', sito: '', immagine: null }],
    [{ k: 'link', url: 'https://a.it', immagine: 'data:image/jpeg;base64,/9j/' },
      { k: 'link', url: 'https://a.it', titolo: '', descrizione: '', sito: '', immagine: 'data:image/jpeg;base64,/9j/' }],
    [{ k: 'sondaggio', domanda: 'Dove?', opzioni: ['Qui'] }, null],
    [{ k: 'sondaggio', domanda: '', opzioni: ['a', 'b'] }, null],
    [{ k: 'sondaggio', domanda: 'Dove?', opzioni: ['a', 7], conti: [2, 'x'], miei: [1, 1, 9, -1, 'a'], chi: [['Ada', 3], null], multiple: 1 },
      { k: 'sondaggio', domanda: 'Dove?', multiple: false, opzioni: ['a', ''], conti: [2, 0], miei: [1], chi: [['Ada'], []], votanti: 1 }],
    [{ k: 'evento', titolo: 'Cena', quando: 1_700_000_000_000, votanti: 4 },
      { k: 'evento', titolo: 'Cena', quando: 1_700_000_000_000, luogo: '', opzioni: ['Ci sono', 'Forse', 'Non ci sono'], conti: [0, 0, 0], miei: [], chi: [[], [], []], votanti: 4 }],
    [{ k: 'evento', titolo: 'Cena', quando: -1 }, null],
    [{ k: 'posizione', lat: 91, lon: 0 }, null],
    [{ k: 'posizione', lat: '45', lon: 9 }, null],
    [{ k: 'posizione', lat: 45.4642, lon: 9.19, acc: 12.6, nome: 'Duomo' }, { k: 'posizione', lat: 45.4642, lon: 9.19, acc: 12.6, nome: 'Duomo' }],
    [{ k: 'posizione_live', lat: 1, lon: 2, fino: 5, fermata: 'no' },
      { k: 'posizione_live', lat: 1, lon: 2, acc: null, nome: '', fino: 5, agg: 0, fermata: false }],
    [{ k: 'contatto', id: '../../x', nome: 'Ada' }, null],
    [{ k: 'contatto', id: 'ab12', nome: 'Ada', nomeUtente: ['ada'] }, { k: 'contatto', id: 'ab12', nome: 'Ada', nomeUtente: '' }],
  ];
  for (const [dentro, atteso] of casi) assert.deepEqual(leggiExtra(dentro), atteso, JSON.stringify(dentro));
  // Twelve options at most.
  const molte = leggiExtra({ k: 'sondaggio', domanda: 'D', opzioni: Array.from({ length: 20 }, (_, i) => `o${i}`) });
  assert.equal(molte?.k === 'sondaggio' && molte.opzioni.length, 12);
});

test('the text shows except where structured content takes its place', () => {
  const casi: [Record<string, unknown>, boolean][] = [
    [{ testo: 'ciao' }, true],
    [{ testo: '' }, false],
    [{ testo: 'https://a.it', extra: { k: 'link', url: 'https://a.it' } }, true],
    [{ testo: '📊 Dove?', extra: { k: 'sondaggio', domanda: 'Dove?', opzioni: ['a', 'b'] } }, false],
    [{ testo: '📍 Posizione', extra: { k: 'posizione', lat: 1, lon: 2 } }, false],
    // Content the bubble cannot draw (or that is broken) leaves the text to say what it was.
    [{ testo: '🧩 App', extra: { k: 'miniapp', url: 'https://a.it' } }, true],
    [{ testo: '📊 ?', extra: { k: 'sondaggio', domanda: 'x', opzioni: [] } }, true],
  ];
  for (const [m, atteso] of casi) assert.equal(mostraTesto(m), atteso, JSON.stringify(m));
});

test('votes: several answers toggle, one answer is replaced or withdrawn; bars share the total', () => {
  const voti: [number[], number, boolean, number[]][] = [
    [[], 1, false, [1]],
    [[1], 1, false, []],
    [[1], 2, false, [2]],
    [[], 1, true, [1]],
    [[2], 0, true, [0, 2]],
    [[0, 2], 2, true, [0]],
  ];
  for (const [miei, i, multiple, atteso] of voti) assert.deepEqual(scelteDopo(miei, i, multiple), atteso, `${miei} ${i} ${multiple}`);
  assert.equal(quota(0, [0, 0]), 0);
  assert.equal(quota(1, [1, 3]), 0.25);
  assert.equal(quota(2, [2]), 1);
});

test('location and contact texts', () => {
  assert.equal(coordinate(45.464211, 9.1899), '45.46421, 9.18990');
  assert.equal(indirizzoGeo(-33.8688, 151.2093), 'geo:-33.86880,151.20930?q=-33.86880,151.20930');
  const lettere: [string, string][] = [['Ada Rossi', 'AD'], ['@bruno', 'BR'], ['é', 'É'], ['', '?'], ['  ', '?'], ['😀x', 'X']];
  for (const [n, atteso] of lettere) assert.equal(dueLettere(n), atteso, n);
});

test('the kind a received file is named by before opening: its last extension', () => {
  const casi: [string, string][] = [
    ['relazione.pdf', 'PDF'], ['foto.JPG', 'JPEG'], ['fattura.pdf.exe', '.EXE'], ['avvia.sh', '.SH'],
    ['LEGGIMI', ''], ['.bashrc', ''], ['strano.a b', ''],
  ];
  for (const [nome, atteso] of casi) assert.equal(tipoDelFile(nome), atteso, nome);
});
