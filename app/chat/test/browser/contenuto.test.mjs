// Message content in the page with the real WebAssembly core and a real server: Ada's
// archive (made by the command-line core) opened in the page on a desktop host; Bruno is
// the command-line core. Bruno's photo shows and opens full size, his file is saved and
// opened by the host, a link in his text stops at the guard, a vote and a played voice
// message reach his core, a view-once photo opens once; the page's photos and files reach
// him scaled, named and quoting what they reply to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import wavefile from 'wavefile';
import { ambienteProva, apriProva, nuovaPagina, nuovoContesto, seminaArchivio } from './ambiente.mjs';
import { fileArchivio, nucleo, registraTelefono } from '../../../../cli/test/telefono.mjs';

const amb = ambienteProva({ conServer: true });
const chiave = randomBytes(32).toString('base64');

// The width and height in a JPEG's frame header.
function misuraJpeg(b) {
  assert.equal(b.readUInt16BE(0), 0xffd8, 'a JPEG');
  for (let i = 2; i < b.length - 9; ) {
    const marcatore = b.readUInt16BE(i);
    const lunghezza = b.readUInt16BE(i + 2);
    if (marcatore >= 0xffc0 && marcatore <= 0xffc3) return { larghezza: b.readUInt16BE(i + 7), altezza: b.readUInt16BE(i + 5) };
    i += 2 + lunghezza;
  }
  throw new Error('JPEG senza intestazione del fotogramma');
}

// Waits for something the page does through the host.
async function finche(condizione) {
  for (let i = 0; i < 100; i++) {
    if (condizione()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('non è successo');
}

function pngDi(larghezza, altezza) {
  const png = new PNG({ width: larghezza, height: altezza });
  for (let i = 0; i < png.data.length; i += 4) png.data.set([30, 120, 200, 255], i);
  return PNG.sync.write(png);
}

// 3 s of a 440 Hz tone, 8 kHz mono.
function wavDi() {
  const campioni = Int16Array.from({ length: 24000 }, (_, i) => Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 8000)));
  const w = new wavefile.WaveFile();
  w.fromScratch(1, 8000, '16', campioni);
  return Buffer.from(w.toBuffer());
}

// A short WebM recorded from a canvas in the page, as base 64.
async function registraClip() {
  const tela = document.createElement('canvas');
  tela.width = 160;
  tela.height = 120;
  const g = tela.getContext('2d');
  const flusso = tela.captureStream(25);
  const reg = new MediaRecorder(flusso, { mimeType: 'video/webm' });
  const pezzi = [];
  reg.ondataavailable = (e) => pezzi.push(e.data);
  const fine = new Promise((ok) => (reg.onstop = ok));
  reg.start();
  for (let i = 0; i < 30; i++) {
    g.fillStyle = `hsl(${i * 12} 70% 50%)`;
    g.fillRect(0, 0, 160, 120);
    await new Promise((ok) => requestAnimationFrame(ok));
  }
  reg.stop();
  await fine;
  const b = new Uint8Array(await new Blob(pezzi).arrayBuffer());
  let s = '';
  for (const x of b) s += String.fromCharCode(x);
  return btoa(s);
}

// The records of a command-line archive, as the tool keeps them: in clear.
function voti(cartella, id) {
  for (const nome of readdirSync(cartella)) {
    let stato;
    try {
      stato = JSON.parse(readFileSync(join(cartella, nome), 'utf8'));
    } catch {
      continue;
    }
    for (const c of Object.values(stato.chat ?? {})) {
      const m = (c.messaggi ?? []).find((x) => x.id === id);
      if (m) return m.voti ?? {};
    }
  }
  return null;
}

async function preparati() {
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-contenuto-'));
  const o = amb.server.origine;
  const [ada, bruno] = ['ada', 'bruno'].map((n) => join(cartella, n));
  registraTelefono(ada, amb.server, { numero: '+393336660001', nome: 'Ada' });
  registraTelefono(bruno, amb.server, { numero: '+393336660002', nome: 'Bruno' });
  const di = (c) => (metodo, ...a) => {
    const r = nucleo(c, o, 'chiama', metodo, JSON.stringify(a));
    assert.equal(r.errore, undefined, `${metodo}: ${r.errore}`);
    return r;
  };
  const comando = (c, nome, dati) => {
    const r = nucleo(c, o, 'comando', nome, JSON.stringify(dati));
    assert.equal(r.errore, undefined, `${nome}: ${r.errore}`);
    return r;
  };
  const idAda = di(ada)('stato').id, idBruno = di(bruno)('stato').id;
  di(ada)('apri_chat', idBruno, 'Bruno');
  di(ada)('invia_testo', idBruno, 'Ciao Bruno');
  assert.equal(di(bruno)('sincronizza', 0).errore, undefined);

  // Bruno's messages wait on the server until the page collects them.
  const pdf = randomBytes(5000);
  const inviati = {
    foto: di(bruno)('invia_allegato', idAda, 'foto', 'mare.png', 'image/png', pngDi(64, 48).toString('base64'), 0, 'Il mare').id,
    file: di(bruno)('invia_allegato', idAda, 'file', 'relazione finale.pdf', 'application/pdf', pdf.toString('base64'), 0, '').id,
    testo: di(bruno)('invia_testo', idAda, 'Leggi https://esempio.it/pagina). *Subito* <b>ok</b>').id,
    sondaggio: comando(bruno, 'invia_speciale', {
      chat: idAda, x: { k: 'sondaggio', domanda: 'Dove ci vediamo?', opzioni: ['Bar', 'Parco', 'Casa'], multiple: false },
    }).id,
    posizione: comando(bruno, 'invia_speciale', { chat: idAda, x: { k: 'posizione', lat: 45.4642035, lon: 9.189982, acc: 12.4, nome: 'Duomo' } }).id,
    contatto: comando(bruno, 'invia_testo', { chat: idAda, testo: '👤 Bruno', x: { k: 'contatto', id: idBruno, nome: 'Bruno', nomeUtente: '' } }).id,
    vocale: di(bruno)('azione', idAda, JSON.stringify({
      a: 'allegato', tipo: 'vocale', nome: 'vocale.wav', mime: 'audio/wav', dati: wavDi().toString('base64'), durata: 3000,
      onda: Array.from({ length: 48 }, (_, i) => (i * 7) % 32),
    })).id,
    unaVolta: comando(bruno, 'invia_allegato', {
      chat: idAda, tipo: 'foto', nome: 'segreto.png', mime: 'image/png', dati: pngDi(20, 10).toString('base64'), unaVolta: true,
    }).id,
  };

  const host = { chiamate: [] };
  const desktop = (contesto) =>
    nuovaPagina(contesto, {
      ospite: async (comando, args) => {
        if (comando === 'chiave_archivio') return chiave;
        host.chiamate.push([comando, args]);
        if (comando === 'salva_file') return `/casa/ada/Scaricati/${args.nome}`;
        if (['apri_percorso', 'prova_evento', 'apri_link', 'notifica', 'contatore'].includes(comando)) return null;
        throw new Error(`comando sconosciuto: ${comando}`);
      },
    });
  const contesto = await nuovoContesto(amb.browser);
  await seminaArchivio(() => desktop(contesto), amb.statico.origine, chiave, fileArchivio(ada));
  const pagina = await desktop(contesto);
  await pagina.setViewportSize({ width: 900, height: 2000 });
  await apriProva(pagina, amb.statico.origine);
  await pagina.evaluate((s) => window.prova.ponte.chatWeb.apri({ server: s }), o);
  // The page's synchronisation collects Bruno's six messages.
  await pagina.evaluate(async ([chat, attesi]) => {
    const { api } = window.prova.ponte;
    for (let i = 0; i < 20; i++) {
      const c = await api.messaggi(chat, false);
      if (c.messaggi.filter((m) => !m.mio).length >= attesi) return;
      await api.sincronizza();
    }
    throw new Error('i messaggi di Bruno non arrivano');
  }, [idBruno, Object.keys(inviati).length]);
  return { cartella, pagina, contesto, ada, bruno, idAda, idBruno, inviati, pdf, host, di, o };
}

test('bubbles with the real core: photo, file, link, voice, view once, poll, location, contact; photos and files from the page', async () => {
  const s = await preparati();
  const { pagina, inviati, idBruno, idAda, host } = s;
  const bolla = (id) => `.bolla[data-id="${id}"]`;
  const eventi = () => pagina.evaluate(() => window.prova.contenuto.eventi.map((e) => e[0]));
  try {
    await pagina.evaluate((c) => window.prova.contenuto.montaConversazione(c), idBruno);

    // The photo loads on display and opens full size; a click, then Escape, closes the viewer.
    const foto = `${bolla(inviati.foto)} .foto-bolla img`;
    await pagina.waitForFunction((sel) => document.querySelector(sel)?.naturalWidth === 64, foto);
    assert.equal(await pagina.textContent(`${bolla(inviati.foto)} .testo-formattato`), 'Il mare');
    await pagina.click(`${bolla(inviati.foto)} button.foto`);
    await pagina.waitForSelector('.copertura.visore img');
    assert.equal(await pagina.$eval('.copertura.visore img', (i) => i.naturalHeight), 48);
    await pagina.click('.copertura.visore');
    await pagina.waitForSelector('.copertura.visore', { state: 'detached' });
    await pagina.click(`${bolla(inviati.foto)} button.foto`);
    await pagina.waitForSelector('.copertura.visore');
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.copertura.visore', { state: 'detached' });

    // The file: name and size; a click has the host save it, bytes and name as sent, and show
    // it in its folder; it opens only after a question that names its kind.
    const file = `${bolla(inviati.file)} .file-bolla`;
    assert.equal(await pagina.textContent(`${file} .nome-file`), 'relazione finale.pdf');
    assert.equal(await pagina.textContent(`${file} .misura`), '5 KB');
    await pagina.click(file);
    await pagina.waitForSelector('[role="dialog"][aria-label="Aprire «relazione finale.pdf»?"]');
    const salvato = host.chiamate.find(([c]) => c === 'salva_file')?.[1];
    assert.equal(salvato?.nome, 'relazione finale.pdf');
    assert.ok(Buffer.from(salvato.b64, 'base64').equals(s.pdf), 'the bytes Bruno sent');
    const percorso = '/casa/ada/Scaricati/relazione finale.pdf';
    assert.deepEqual(host.chiamate.filter(([c]) => c === 'apri_percorso').map(([, a]) => a), [{ percorso }]);
    assert.equal(await pagina.textContent('[role="dialog"] p'), 'È un file PDF.');
    await pagina.click('[role="dialog"] button.primario');
    await finche(() => host.chiamate.filter(([c]) => c === 'apri_percorso').length === 2);
    assert.deepEqual(host.chiamate.filter(([c]) => c === 'apri_percorso').at(-1)[1], { percorso, apri: true });
    assert.equal(await pagina.textContent(`${file} .misura`), '5 KB');

    // The link leaves its ")." out, markup stays text, and a click raises the guard's sheet.
    const testo = `${bolla(inviati.testo)} .testo-formattato`;
    assert.equal(await pagina.textContent(`${testo} .link`), 'https://esempio.it/pagina');
    assert.equal(await pagina.textContent(`${testo} b`), 'Subito');
    assert.equal(await pagina.$$eval(`${bolla(inviati.testo)} b`, (b) => b.length), 1, '<b> is text');
    assert.match(await pagina.textContent(testo), /<b>ok<\/b>$/);
    await pagina.click(`${testo} .link`);
    await pagina.waitForSelector('[role="dialog"][aria-label="Aprire un sito esterno?"]');
    assert.equal(await pagina.textContent('[role="dialog"] .host'), 'esempio.it');
    await pagina.click('[role="dialog"] button:text-is("Apri")');
    assert.deepEqual(
      await pagina.evaluate(() => window.prova.contenuto.eventi.filter((e) => e[0] === 'apriEsterno')),
      [['apriEsterno', 'https://esempio.it/pagina']],
    );

    // Location and contact cards; "Scrivi" opens the direct chat with the shared account.
    assert.equal(await pagina.textContent(`${bolla(inviati.posizione)} .posizione b`), 'Duomo');
    assert.match(await pagina.textContent(`${bolla(inviati.posizione)} .posizione`), /45\.46420, 9\.18998 · ±12 m/);
    assert.equal(await pagina.textContent(`${bolla(inviati.posizione)} .geo`), 'geo:45.46420,9.18998?q=45.46420,9.18998');
    assert.equal(await pagina.locator(`${bolla(inviati.posizione)} .testo-formattato`).count(), 0, 'the card stands for the text');
    await pagina.click(`${bolla(inviati.contatto)} .contatto-bolla button:text-is("Scrivi")`);
    await pagina.waitForFunction((id) => window.prova.contenuto.eventi.some((e) => e[0] === 'apriChat' && e[1] === id), idBruno);

    // The voice message: duration, not yet played; playing it tells Bruno, the speed is
    // kept for every voice message, and each player event goes to the diagnostic log.
    const vocale = `${bolla(inviati.vocale)} .vocale`;
    assert.equal(await pagina.textContent(`${vocale} .tempo`), '0:03');
    assert.equal(await pagina.locator(`${vocale} .punto-nuovo`).count(), 1);
    assert.equal(await pagina.locator(`${vocale} .onda .barra`).count(), 32);
    await pagina.click(`${vocale} button.play[aria-label="Ascolta"]`);
    await pagina.click(`${vocale} button.velocita:text-is("1×")`);
    await pagina.waitForSelector(`${vocale} button.velocita:text-is("1,5×")`);
    assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.velocita')), '1.5');
    await pagina.waitForSelector(`${vocale} .mic.ascoltato`);
    assert.equal(await pagina.locator(`${vocale} .punto-nuovo`).count(), 0);
    const diario = await pagina.evaluate(() => JSON.parse(localStorage.getItem('divodiDira.diag') ?? '[]'));
    for (const evento of ['play', 'ratechange', 'ended']) assert.ok(diario.some((r) => r.includes(`vocale: ${evento}`)), evento);
    s.di(s.bruno)('sincronizza', 0);
    const info = s.di(s.bruno)('azione', idAda, JSON.stringify({ a: 'info', id: inviati.vocale }));
    assert.ok(info.destinatari[0].ascoltato, 'Bruno sees it played');

    // View once: opened in the viewer, then only named.
    const unaVolta = `${bolla(inviati.unaVolta)} .una-volta`;
    assert.equal(await pagina.textContent(unaVolta), 'Foto · visualizza una volta');
    await pagina.click(unaVolta);
    await pagina.waitForFunction(() => document.querySelector('.copertura.visore img')?.naturalWidth === 20);
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.copertura.visore', { state: 'detached' });
    await pagina.waitForSelector(`${unaVolta}:text-is("Foto · aperta")`);

    // The poll: one answer; the vote goes to the core and on to Bruno's.
    const sondaggio = `${bolla(inviati.sondaggio)} .sondaggio`;
    assert.equal(await pagina.textContent(`${sondaggio} .domanda`), 'Dove ci vediamo?');
    assert.match(await pagina.textContent(`${sondaggio} .tenue`), /^Una risposta · \d+ vot[oi]$/);
    await pagina.click(`${sondaggio} .opzione:has-text("Parco")`);
    await pagina.waitForSelector(`${sondaggio} .opzione.scelta:has-text("Parco")`);
    assert.ok((await eventi()).filter((e) => e === 'ricarica').length >= 2, 'the view reloads after the vote');
    s.di(s.bruno)('sincronizza', 0);
    assert.deepEqual(voti(s.bruno, inviati.sondaggio), { [idAda]: [1] });
    // Choosing the same answer again withdraws it.
    await pagina.click(`${sondaggio} .opzione:has-text("Parco")`);
    await pagina.waitForSelector(`${sondaggio} .opzione.scelta`, { state: 'detached' });
    s.di(s.bruno)('sincronizza', 0);
    assert.deepEqual(voti(s.bruno, inviati.sondaggio), { [idAda]: [] });

    // A drawn 3000×1000 PNG sent as a drop: a 2048-px JPEG named after it, quoting Bruno's photo.
    const foto3000 = await pagina.evaluate(([c, q]) => window.prova.contenuto.inviaDisegno(c, 3000, 1000, 'disegno.png', q), [idBruno, inviati.foto]);
    assert.equal(foto3000.stato, 1);
    // The attachment sheet's "File": any file goes as it is.
    const nota = Buffer.from('appunti del giorno\n');
    await pagina.evaluate((c) => window.prova.contenuto.montaFoglioAllega(c, null), idBruno);
    assert.deepEqual(await pagina.$$eval('.griglia-allega button', (b) => b.map((x) => x.textContent)), ['Foto', 'Video', 'File']);
    await pagina.setInputFiles('input[data-scelta="file"]', { name: 'appunti.txt', mimeType: 'text/plain', buffer: nota });
    await pagina.waitForFunction(() => window.prova.contenuto.eventi.some((e) => e[0] === 'inviato'));
    assert.deepEqual(await eventi(), ['inviato', 'chiudi']);

    // "Video": the bridge prepares it, the send screen shows it with its line and a caption.
    const clip = Buffer.from(await pagina.evaluate(registraClip), 'base64');
    await pagina.evaluate((c) => window.prova.contenuto.montaFoglioAllega(c, null), idBruno);
    const [scelta] = await Promise.all([pagina.waitForEvent('filechooser'), pagina.click('.griglia-allega button:text-is("Video")')]);
    await scelta.setFiles({ name: 'clip.webm', mimeType: 'video/webm', buffer: clip });
    await pagina.waitForSelector('.invio-video video[poster^="data:image/jpeg;base64,"]');
    assert.match(await pagina.textContent('.invio-video p'), /^\d+:\d\d · 0,\d MB · H\.264, compresso sul telefono$/);
    await pagina.fill('.invio-video input', 'Il tramonto');
    await pagina.click('.invio-video button:text-is("Invia")');
    await pagina.waitForFunction(() => window.prova.contenuto.eventi.some((e) => e[0] === 'inviato'));

    s.di(s.bruno)('sincronizza', 0);
    const arrivati = s.di(s.bruno)('messaggi', idAda, false).messaggi.filter((m) => m.mio === false && m.allegato);
    const [disegno, appunti, video] = arrivati.slice(-3);
    assert.equal(video.allegato.tipo, 'video');
    assert.equal(video.testo, 'Il tramonto');
    assert.ok(video.allegato.anteprima, 'the preview frame');
    const filmato = s.di(s.bruno)('leggi_allegato', idAda, video.id);
    assert.ok(Buffer.from(filmato.dati, 'base64').equals(clip));
    assert.equal(disegno.allegato.tipo, 'foto');
    assert.equal(disegno.allegato.nome, 'disegno.jpg');
    assert.equal(disegno.cita?.id, inviati.foto);
    const jpeg = s.di(s.bruno)('leggi_allegato', idAda, disegno.id);
    assert.equal(jpeg.mime, 'image/jpeg');
    assert.deepEqual(misuraJpeg(Buffer.from(jpeg.dati, 'base64')), { larghezza: 2048, altezza: 683 });
    assert.equal(appunti.allegato.tipo, 'file');
    const letto = s.di(s.bruno)('leggi_allegato', idAda, appunti.id);
    assert.equal(letto.nome, 'appunti.txt');
    assert.ok(Buffer.from(letto.dati, 'base64').equals(nota));

    // Above 25 MB nothing goes: the photo and the file are refused with the same text.
    for (const [nome, tipo] of [['enorme.png', 'image/png'], ['enorme.bin', 'application/octet-stream']])
      assert.equal(await pagina.evaluate(([c, n, t]) => window.prova.contenuto.inviaVuoto(c, 26_214_401, n, t), [idBruno, nome, tipo]),
        'File troppo grande (massimo 25 MB).');
  } finally {
    await s.contesto.close();
    rmSync(s.cartella, { recursive: true, force: true });
  }
});
