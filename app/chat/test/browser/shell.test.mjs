// The shipped page's shell with the real core: the first screen from the core's state,
// the failures of opening, and the external-link guard sheet.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ambienteProva, apriProva, fase, nuovaPagina, nuovoContesto, seminaPrimaVolta } from './ambiente.mjs';
import { fileArchivio, registraTelefono } from '../../../../cli/test/telefono.mjs';

const amb = ambienteProva({ conServer: true });
const chiave = randomBytes(32).toString('base64');

// The host's answers: the archive key, and a computer whose password check says yes.
const RISPOSTE = { chiave_archivio: chiave, verifica_disponibile: { disponibile: true }, verifica_identita: true };

async function desktop(contesto, comandi = [], risposte = RISPOSTE) {
  return nuovaPagina(contesto, {
    ospite: async (comando, args) => {
      comandi.push([comando, args]);
      if (comando in risposte) return risposte[comando];
      if (['apri_link', 'contatore'].includes(comando)) return null;
      throw new Error(`comando sconosciuto: ${comando}`);
    },
  });
}

const testoMain = (pagina) => pagina.evaluate(() => document.querySelector('main').innerText.trim());

test('first screens: signed out, the key error, another tab', async () => {
  const contesto = await nuovoContesto(amb.browser);
  const pagina = await desktop(contesto);
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'fuori');
  assert.equal(await pagina.evaluate(() => document.documentElement.lang), 'it');

  const seconda = await desktop(contesto);
  await seconda.goto(`${amb.statico.origine}/index.html`);
  await fase(seconda, 'errore');
  assert.equal(await testoMain(seconda), "Orvena Chat è già aperta in un'altra scheda di questo browser: usa quella.");
  await contesto.close();

  const altro = await nuovoContesto(amb.browser);
  const corta = await desktop(altro, [], { chiave_archivio: randomBytes(31).toString('base64') });
  await corta.goto(`${amb.statico.origine}/index.html`);
  await fase(corta, 'errore');
  assert.equal(await testoMain(corta), "Impossibile recuperare la chiave dell'archivio da questo computer.");
  await altro.close();
});

// The phone's archive, registered by orvena-nucleo on the reference server, put into the
// worker's store.
async function registra(contesto, comandi, numero = undefined) {
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-telefono-'));
  try {
    registraTelefono(cartella, amb.server, { numero });
    const prova = await desktop(contesto, comandi);
    await apriProva(prova, amb.statico.origine);
    await prova.evaluate(([k, file]) => window.prova.ponte.chatWeb.apri({}).then(() =>
      window.prova.strumenti.seminaBase64(k, file)), [chiave, fileArchivio(cartella)]);
    await prova.close();
  } finally {
    rmSync(cartella, { recursive: true, force: true });
  }
}

test('an archive whose records do not open: the screen says so, and starting over is a choice', async () => {
  const contesto = await nuovoContesto(amb.browser);
  await registra(contesto, [], '+393331234599');  // a number of its own: codes per number are few
  const prova = await desktop(contesto);
  await apriProva(prova, amb.statico.origine);
  await prova.evaluate(() => window.prova.strumenti.alteraByte('stato.bin'));
  await prova.close();
  const pagina = await desktop(contesto);
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'illeggibile');
  assert.match(await testoMain(pagina), /^L'archivio di questo computer non si può leggere\./);
  assert.match(await pagina.evaluate(() => localStorage.getItem('divodiDira.diag') ?? ''), /archivio illeggibile: 1 record/);
  await pagina.click('text=Scollega e ricomincia');
  await fase(pagina, 'fuori');
  await contesto.close();
});

test('a registered archive opens the main view; a link leaving goes through the guard sheet', async () => {
  const contesto = await nuovoContesto(amb.browser);
  const comandi = [];
  await registra(contesto, comandi);
  const pagina = await desktop(contesto, comandi);
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  assert.deepEqual(
    await pagina.evaluate(() => [...document.querySelectorAll('nav.barra-basso button')].map((b) => [b.title, b.className])),
    [['Chat', 'on'], ['Storie', ''], ['Chiamate', ''], ['Profilo', '']],
  );

  await pagina.evaluate(() => {
    const a = document.createElement('a');
    a.id = 'esterno';
    a.href = 'https://esempio.example/pagina';
    a.textContent = 'esempio';
    // Where a peer's message will show it; the fixed layers of the view cover the body.
    document.querySelector('.schermo').append(a);
  });
  await pagina.click('#esterno');
  await pagina.waitForSelector('.foglio');
  assert.match(await pagina.innerText('.foglio'), /Aprire un sito esterno\?[\s\S]*esempio\.example[\s\S]*https:\/\/esempio\.example\/pagina/);
  await pagina.click('.foglio button.primario');
  await pagina.waitForSelector('.foglio', { state: 'detached' });
  assert.deepEqual(comandi.filter(([c]) => c === 'apri_link'), [['apri_link', { url: 'https://esempio.example/pagina' }]]);

  await pagina.evaluate(() => window.open('https://bank@evil.example/'));
  await pagina.waitForSelector('.foglio');
  assert.match(await pagina.innerText('.foglio'), /Link non valido[\s\S]*Questo link non si può aprire\./);
  await pagina.click('.foglio button');
  assert.equal(comandi.filter(([c]) => c === 'apri_link').length, 1);

  // What a frame tried to open, handed over by the host, and mail links ask the same way;
  // a mail link goes out with its address, subject and body only.
  await pagina.evaluate(() => document.dispatchEvent(new CustomEvent('orvena-nativo:link', {
    detail: 'mailto:ada@esempio.it?subject=Ciao&cc=spia@evil.example',
  })));
  await pagina.waitForSelector('.foglio');
  assert.match(await pagina.innerText('.foglio'), /Aprire un sito esterno\?[\s\S]*ada@esempio\.it/);
  await pagina.click('.foglio button.primario');
  await pagina.waitForSelector('.foglio', { state: 'detached' });
  assert.deepEqual(comandi.filter(([c]) => c === 'apri_link').at(-1), ['apri_link', { url: 'mailto:ada@esempio.it?subject=Ciao' }]);

  // Shortcuts: Escape and Ctrl+K go back to the chats; Escape closes a sheet first.
  const scheda = () => pagina.evaluate(() => document.querySelector('main').dataset.scheda);
  await pagina.click('nav.barra-basso button[title="Profilo"]');
  assert.equal(await scheda(), 'profilo');
  await pagina.keyboard.press('Escape');
  assert.equal(await scheda(), 'chat');
  await pagina.click('nav.barra-basso button[title="Storie"]');
  await pagina.keyboard.press('Control+k');
  assert.equal(await scheda(), 'chat');
  await pagina.click('nav.barra-basso button[title="Chiamate"]');
  await pagina.evaluate(() => window.open('https://altro.example/'));
  await pagina.waitForSelector('.foglio');
  await pagina.keyboard.press('Escape');
  await pagina.waitForSelector('.foglio', { state: 'detached' });
  assert.equal(await scheda(), 'chiamate');

  // Deep links: a computer code to scan is a scam warning; a broken invitation is refused
  // quietly; a good one is tried once registered, and its failure shown.
  await pagina.evaluate(() => window.__orvenaLink('divodidira://social/qr?s=' + 'a'.repeat(32)));
  await pagina.waitForSelector('.avviso-breve');
  assert.match(await pagina.innerText('.avviso-breve'), /è una truffa: non fare nulla\.$/);
  await pagina.click('.avviso-breve');
  await pagina.evaluate(() => window.__orvenaLink('divodidira://invita/%E2%82'));
  assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.invitoDa')), null);
  await pagina.evaluate(() => window.__orvenaLink('divodidira://invita/%40ada'));
  await pagina.waitForSelector('.avviso-breve');
  // The page talks to the static server here, which has no invitations: the failed
  // request is what shows.
  assert.equal(await pagina.innerText('.avviso-breve'), 'errore del server');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.invitoDa')), null);
  await contesto.close();
});

test('new-link notices, the lock switch and the lock screen', async () => {
  const contesto = await nuovoContesto(amb.browser);
  await registra(contesto, []);
  const pagina = await desktop(contesto);
  const avviso = (chiave, dispositivo) => ({ tipo: 'chat', nome: 'Tablet', dettaglio: 'Tablet Android · rete 10.0.0.x', dispositivo, chiave, quando: Date.now() });
  await seminaPrimaVolta(pagina, { 'divodiDira.nuoviCollegamenti': JSON.stringify([avviso('a'), avviso('b')]) });
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  assert.equal(await pagina.locator('.avviso-collegamento').count(), 2);
  assert.match(await pagina.innerText('.avviso-collegamento'), /Nuovo dispositivo collegato\s+Tablet · Tablet Android · rete 10\.0\.0\.x · /);
  await pagina.click('[data-avviso="a"] >> text=Sono io');
  assert.deepEqual(await pagina.evaluate(() => JSON.parse(localStorage.getItem('divodiDira.nuoviCollegamenti')).map((a) => a.chiave)), ['b']);
  // Without a device id, "Scollega" opens the devices panel and keeps the notice.
  await pagina.click('[data-avviso="b"] button.pericolo');
  await pagina.waitForSelector('.pannello[data-pannello="dispositivi"]');
  assert.equal(await pagina.evaluate(() => document.querySelector('main').dataset.scheda), 'profilo');
  assert.equal(await pagina.locator('.avviso-collegamento').count(), 1);
  await pagina.click('[data-avviso="b"] >> text=Sono io');
  assert.equal(await pagina.locator('.avviso-collegamento').count(), 0);

  // The lock: on from the profile; at the next start the lock screen unlocks at once here.
  await pagina.click('.dispositivi button.indietro');
  await pagina.click('input[role="switch"]');
  // On once the computer said yes (the host answers in its own time).
  await pagina.waitForFunction(() => localStorage.getItem('divodiDira.blocco') === '1');
  const fasi = [];
  await pagina.exposeFunction('__fase', (f) => fasi.push(f));
  await pagina.addInitScript(() => new MutationObserver(() => window.__fase?.(document.querySelector('main')?.dataset.fase))
    .observe(document, { subtree: true, childList: true }));
  await pagina.reload();
  await fase(pagina, 'pronta');
  assert.ok(fasi.includes('bloccata'), fasi.join(' '));
  await pagina.click('nav.barra-basso button[title="Profilo"]');
  await pagina.click('input[role="switch"]');
  await pagina.waitForFunction(() => localStorage.getItem('divodiDira.blocco') === '0');
  await contesto.close();
});

test('the lock cannot be turned on where the computer cannot check who you are', async () => {
  const contesto = await nuovoContesto(amb.browser);
  await registra(contesto, [], '+393331234598');
  const comandi = [];
  const pagina = await desktop(contesto, comandi, {
    ...RISPOSTE,
    verifica_disponibile: { disponibile: false, motivo: 'polkit non risponde su questo computer.' },
  });
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  await pagina.click('nav.barra-basso button[title="Profilo"]');
  assert.match(await pagina.innerText('main'), /Blocca con la password del computer/);
  await pagina.click('input[role="switch"]');
  await pagina.waitForFunction(() => document.body.innerText.includes('Il blocco non si può attivare su questo computer'));
  assert.match(await pagina.innerText('main'), /Il blocco non si può attivare su questo computer: polkit non risponde su questo computer\./);
  assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.blocco')), null);
  assert.equal(await pagina.isChecked('input[role="switch"]'), false);
  assert.deepEqual(comandi.filter(([c]) => c.startsWith('verifica_')).map(([c]) => c), ['verifica_disponibile']);
  await contesto.close();
});

test('wide window: the list separator, Alt/Ctrl+arrows between chats, sounds', async () => {
  const contesto = await amb.browser.newContext({ locale: 'it-IT', viewport: { width: 1200, height: 800 } });
  await registra(contesto, []);
  const pagina = await desktop(contesto);
  // A stored width out of range is ignored.
  await seminaPrimaVolta(pagina, { 'divodiDira.larghezzaElenco': '600' });
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  const separatore = 'div[role="separator"]';
  const valore = () => pagina.getAttribute(separatore, 'aria-valuenow');
  const colonna = () => pagina.evaluate(() => document.querySelector('.schermo').getBoundingClientRect().width);
  assert.equal(await valore(), '360');
  assert.equal(await pagina.getAttribute(separatore, 'aria-label'), "Larghezza dell'elenco chat");
  assert.equal(await colonna(), 360);

  await pagina.focus(separatore);
  await pagina.keyboard.press('ArrowRight');
  assert.equal(await valore(), '376');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.larghezzaElenco')), '376');
  // Dragging follows the pointer, stops at 520 and is stored when released.
  const box = await pagina.locator(separatore).boundingBox();
  await pagina.mouse.move(box.x + 3, 400);
  await pagina.mouse.down();
  await pagina.mouse.move(64 + 450, 400, { steps: 4 });
  assert.equal(await valore(), '450');
  assert.equal(await colonna(), 450);
  await pagina.mouse.move(1100, 400, { steps: 4 });
  await pagina.mouse.up();
  assert.equal(await valore(), '520');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.larghezzaElenco')), '520');
  await pagina.reload();
  await fase(pagina, 'pronta');
  assert.equal(await valore(), '520');

  // Chat buttons where the chat list puts them; the arrows walk them without wrapping.
  await pagina.evaluate(() => {
    const elenco = document.createElement('div');
    elenco.dataset.elenco = 'chat';
    for (const id of ['c1', 'c2', 'c3']) {
      const b = document.createElement('button');
      b.dataset.chat = id;
      elenco.append(b);
    }
    document.querySelector('.schermo').append(elenco);
  });
  const aperta = () => pagina.evaluate(() => document.querySelector('.pannello')?.dataset.chatAperta ?? null);
  await pagina.click('main h1');
  await pagina.keyboard.press('Alt+ArrowUp');
  assert.equal(await aperta(), 'c3');
  await pagina.keyboard.press('Control+ArrowUp');
  assert.equal(await aperta(), 'c2');
  await pagina.keyboard.press('Alt+ArrowDown');
  await pagina.keyboard.press('Alt+ArrowDown');
  await pagina.keyboard.press('Alt+ArrowDown');
  assert.equal(await aperta(), 'c3');
  await pagina.keyboard.press('Shift+Alt+ArrowUp');
  assert.equal(await aperta(), 'c3');
  // Ctrl+K keeps a conversation on a wide window; Escape closes it.
  await pagina.keyboard.press('Control+k');
  assert.equal(await aperta(), 'c3');
  await pagina.keyboard.press('Escape');
  assert.equal(await aperta(), null);
  await pagina.keyboard.press('Alt+ArrowDown');
  assert.equal(await aperta(), 'c1');

  // The five notification sounds are served and decode.
  assert.deepEqual(await pagina.evaluate(() => Promise.all(['arpa', 'bolla', 'campanella', 'goccia', 'nota'].map(async (n) => {
    const dati = await (await fetch(`suoni/${n}.wav`)).arrayBuffer();
    const audio = await new OfflineAudioContext(1, 1, 44100).decodeAudioData(dati);
    return audio.duration > 0.1 && audio.duration < 2;
  }))), [true, true, true, true, true]);
  await contesto.close();
});

test('in English the document says en', async () => {
  const contesto = await nuovoContesto(amb.browser, { locale: 'en-GB' });
  const pagina = await desktop(contesto);
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'fuori');
  assert.equal(await pagina.evaluate(() => document.documentElement.lang), 'en');
  assert.match(await testoMain(pagina), /Link to a phone/);
  // A core text reaching the interface as an error goes through the pattern rows.
  const prova = await desktop(contesto);
  await apriProva(prova, amb.statico.origine);
  assert.deepEqual(await prova.evaluate(() => ['Ada è uscito dal gruppo.', 'Hai attivato i messaggi a tempo: 1 giorno.']
    .map((errore) => new window.prova.ponte.ErroreRisposta({ errore }).message)),
  ['Ada left the group.', 'You turned on disappearing messages: 1 day.']);
  await contesto.close();
});
