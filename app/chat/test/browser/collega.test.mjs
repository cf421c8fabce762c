// Linking the page to a phone with the real WebAssembly core and a real server: the
// phone (orvena-nucleo) refuses, then approves; the devices panel of a linked computer,
// whose camera (Chromium's fake device filming the phone's account QR) compares the
// account code; signing out unlinks it on the server before wiping.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ambienteProva, avviaChromium, fase, nuovaPagina, videoConQr } from './ambiente.mjs';
import { nucleo, registraTelefono } from '../../../../cli/test/telefono.mjs';

// Its Chromium films a QR made during the test, so the file launches it itself.
const amb = ambienteProva({ conServer: true, conBrowser: false });
const chiave = randomBytes(32).toString('base64');
const telefono = mkdtempSync(join(tmpdir(), 'orvena-telefono-'));
after(() => rmSync(telefono, { recursive: true, force: true }));

const comandoTelefono = (nome, dati = {}) => nucleo(telefono, amb.server.origine, 'comando', nome, JSON.stringify(dati));

test('refused, then approved; a linked computer\'s devices; signing out unlinks it first', async () => {
  amb.statico.chat.origine = amb.server.origine;
  registraTelefono(telefono, amb.server);
  const video = join(telefono, 'camera.y4m');
  videoConQr(video, comandoTelefono('codice_account').qr);
  const browser = (amb.browser = await avviaChromium([
    '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-video-capture=${video}`,
  ]));
  const contesto = await browser.newContext({ locale: 'it-IT', permissions: ['camera'] });
  const tracce = [];
  const pagina = await nuovaPagina(contesto, {
    ospite: async (comando, args) => {
      if (comando === 'chiave_archivio') return chiave;
      if (comando === 'prova_evento') return void tracce.push(args.testo);
      if (comando === 'contatore') return null;
      throw new Error(`comando sconosciuto: ${comando}`);
    },
  });
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'fuori');
  const codice = async () => {
    await pagina.click('.collega button.primario');
    await pagina.waitForSelector('svg.qr-collega');
    const qr = tracce.filter((x) => x.startsWith('qr ')).at(-1)?.slice(3);
    assert.match(qr ?? '', /^DIVODIDIRA:COLLEGA:1:/);
    return qr;
  };

  // An empty name sends the derived one.
  await pagina.fill('.collega input', '  ');
  let qr = await codice();
  assert.deepEqual([comandoTelefono('collega_leggi', { qr }).nome], ['Orvena Chat su Linux']);
  comandoTelefono('collega_nega', { qr });
  await pagina.waitForSelector('main[data-collega="negato"]');
  assert.match(await pagina.innerText('main'), /Il collegamento è stato negato dal telefono\./);
  await pagina.click('text=Riprova');
  await pagina.waitForSelector('main[data-collega="nome"]');
  assert.equal(await pagina.inputValue('.collega input'), '  ', 'the name is kept');

  // On a narrow window the wait has a back control, and showing the QR again waits again.
  const largo = pagina.viewportSize();
  await pagina.setViewportSize({ width: 480, height: 800 });
  await codice();
  await pagina.click('.collega button.indietro');
  await pagina.waitForSelector('main[data-collega="nome"]');
  await pagina.setViewportSize(largo);

  await pagina.fill('.collega input', 'Browser di prova');
  qr = await codice();
  assert.equal(comandoTelefono('collega_approva', { qr }).ok, true);
  await fase(pagina, 'pronta');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.benvenuto')), null, 'the welcome was taken');
  assert.equal(await pagina.getAttribute('.pannello', 'data-pannello'), 'invita');

  // A linked computer: no linking button, its own row with "Scollega", the phone's account code.
  await pagina.click('nav.barra-basso button[title="Profilo"]');
  assert.match(await pagina.innerText('button[data-riga="dispositivi"]'), /Questo dispositivo è collegato al tuo telefono\./);
  await pagina.click('button[data-riga="dispositivi"]');
  await pagina.waitForSelector('.dispositivi li[data-dispositivo]');
  const righe = await pagina.$$eval('.dispositivi li[data-dispositivo]', (n) =>
    n.map((x) => [x.querySelector('.nome').textContent, x.querySelector('button') !== null]));
  assert.deepEqual(righe, [['Browser di prova (questo)', true]]);
  assert.match(await pagina.innerText('.dispositivi'), /Collegati · 1[\s\S]*Computer · collegato oggi alle \d\d:\d\d · attivo oggi alle/i);
  assert.equal(await pagina.$$eval('.gruppi-cifre span', (s) => s.map((x) => x.textContent).join(' ')), comandoTelefono('codice_account').numero);
  assert.equal(await pagina.$('text=Collega un dispositivo'), null);
  await pagina.click('text=Mostra QR');
  await pagina.waitForSelector('.codice-account svg.qr');
  await pagina.click('text=Inquadra il QR');
  await pagina.waitForSelector('.codice-account .ok-riga', { timeout: 15000 });
  assert.equal(await pagina.innerText('.codice-account .ok-riga'), 'Coincide ✓');

  // Signing out: the server forgets this computer before the archive goes, and nothing of
  // the account stays in the page's store.
  await pagina.evaluate(() => localStorage.setItem('divodiDira.tt.prova', 'testo tradotto'));
  await pagina.click('.dispositivi button.indietro');
  await pagina.click('text=Esci e cancella da questo computer');
  await pagina.click('text=Cancella tutto');
  await fase(pagina, 'fuori');
  const elenco = comandoTelefono('dispositivi');
  assert.deepEqual(elenco.dispositivi, []);
  assert.equal(await pagina.evaluate(() => localStorage.getItem('divodiDira.tt.prova')), null);

  // Linked again, then unlinked from its own devices panel: the sign-in screen says why,
  // and the notice goes once the computer is linked again.
  assert.equal(comandoTelefono('collega_approva', { qr: await codice() }).ok, true);
  await fase(pagina, 'pronta');
  await pagina.click('nav.barra-basso button[title="Profilo"]');
  await pagina.click('button[data-riga="dispositivi"]');
  await pagina.click('.dispositivi li[data-dispositivo] button.pericolo');
  await pagina.click('.foglio button.pericolo');
  await fase(pagina, 'fuori');
  assert.equal(await pagina.innerText('.avviso-scollegato'), 'Questo dispositivo è stato scollegato dal telefono principale.');
  assert.equal(comandoTelefono('collega_approva', { qr: await codice() }).ok, true);
  await fase(pagina, 'pronta');
  assert.equal(await pagina.$('.avviso-breve'), null);
});
