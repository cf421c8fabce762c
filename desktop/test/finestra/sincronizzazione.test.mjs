// The shell's synchronisation loop in the real window, linked to a phone: started again in
// the background, it receives a contact's message; the host shows the notification with
// the contact's name and the text (read from a notification service on the test session's
// bus), the page asks the host for the unread badge of 1, and the phone has the same
// message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendi, attendiFase, avviaApp, avviaPronto, finche, premi, programma, scrivi, TITOLO, vassoio, x11 } from './ambiente.mjs';
import { nucleo, registraTelefono } from '../../../cli/test/telefono.mjs';
import { avviaOrvenaServer } from '../../../server/test/processo_server.mjs';

const script = fileURLToPath(new URL('../../../scripts/telefono_collega.sh', import.meta.url));
const schermate = fileURLToPath(new URL('../../../build/schermate', import.meta.url));

// The conversation with the contact at three widths, light and dark, into build/schermate/.
async function fotografaConversazione(pagina, lingua) {
  for (const modo of ['chiaro', 'scuro']) {
    await pagina.evaluate((m) => localStorage.setItem('divodiDira.tema', JSON.stringify({ modo: m, accento: '' })), modo);
    await pagina.reload();
    await attendiFase(pagina, 'pronta');
    x11('dimensiona', TITOLO, '1280x760');
    await pagina.waitForFunction(() => innerWidth === 1280);
    await premi(pagina, '[data-elenco="chat"] button[data-chat]');
    await attendi(pagina, '.conversazione .riga-messaggio.altrui');
    for (const larghezza of [640, 900, 1280]) {
      x11('dimensiona', TITOLO, `${larghezza}x760`);
      await pagina.waitForFunction((l) => innerWidth === l, larghezza);
      await new Promise((r) => setTimeout(r, 400));  // the frame after the resize is drawn
      x11('schermata', join(schermate, `conversazione-${lingua}-${larghezza}-${modo}.png`));
    }
  }
}

// A process that says "pronto" on its first line when it is ready.
test('a contact writes: notification with name and text, badge on the icon, the phone has it too, the list shows the chat', async () => {
  const server = await avviaOrvenaServer('orvena://app');
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-sincronizzazione-'));
  const telefono = join(cartella, 'telefono'), contatto = join(cartella, 'contatto');
  const notifiche = join(cartella, 'notifiche.jsonl');
  const dalTelefono = (...a) => nucleo(telefono, server.origine, ...a);
  const dalContatto = (...a) => nucleo(contatto, server.origine, ...a);
  const servizio = await avviaPronto(join(dirname(programma), 'servizio_notifiche'), [notifiche]);
  const tray = await vassoio();  // closing the window then leaves the app running
  let app = await avviaApp({ argomenti: ['--server', server.origine] });
  try {
    registraTelefono(contatto, server, { numero: '+393330000777', nome: 'Carla' });
    registraTelefono(telefono, server, { numero: '+393330000000', nome: 'Ada' });
    const idContatto = dalContatto('chiama', 'stato', '[]').id;
    const idTelefono = dalTelefono('chiama', 'stato', '[]').id;
    assert.equal(dalTelefono('chiama', 'apri_chat', JSON.stringify([idContatto, 'Carla'])).errore, undefined);
    dalContatto('chiama', 'sincronizza', '[0]');

    // Linked as a developer does it; the phone adds the window to its chat with Carla.
    await attendiFase(app.pagina, 'fuori');
    await scrivi(app.pagina, '.collega input', 'Portatile di Ada');
    await premi(app.pagina, '.collega button.primario');
    await attendi(app.pagina, 'svg.qr-collega');
    const approva = spawnSync('bash', [script], {
      encoding: 'utf8',
      env: { ...process.env, ORVENA_SERVER: server.origine, ORVENA_TELEFONO: telefono, ORVENA_SMS: server.fileSms },
    });
    assert.equal(approva.status, 0, approva.stdout + approva.stderr);
    await attendiFase(app.pagina, 'pronta', 40000);
    dalContatto('chiama', 'sincronizza', '[0]');  // the commit that added the window

    // The window is closed (it goes out of sight, the app goes on): what the page asks of
    // the host is noted from here on.
    await app.pagina.evaluate(() => {
      window.__chiesti = [];
      document.addEventListener('orvena-nativo:richiesta', (e) => window.__chiesti.push(JSON.parse(e.detail)));
    });
    x11('chiudi', TITOLO);
    await finche(() => x11('visibili', TITOLO) === '0');
    assert.equal(dalContatto('comando', 'invia_testo', JSON.stringify({ chat: idTelefono, testo: 'ciao dal contatto' })).stato, 1);

    const lette = () => (existsSync(notifiche) ? readFileSync(notifiche, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);
    await finche(() => lette().length > 0, 30000);
    assert.deepEqual(lette()[0], { app: 'Orvena Chat', titolo: 'Carla', testo: 'ciao dal contatto', chat: idContatto });
    const contatori = () => app.pagina.evaluate(() => window.__chiesti.filter((r) => r.comando === 'contatore').map((r) => r.args.n));
    await finche(async () => (await contatori()).includes(1), 10000);

    dalTelefono('chiama', 'sincronizza', '[0]');
    const vista = dalTelefono('chiama', 'messaggi', JSON.stringify([idContatto, false]));
    assert.ok(vista.messaggi.some((m) => m.testo === 'ciao dal contatto' && !m.mio));

    // The chat list has the contact's chat with the message, unread; screenshots of it at
    // three widths in both themes go to build/schermate/.
    assert.equal(app.secondaIstanza(), 0);  // a second start brings the window back
    await finche(() => x11('visibili', TITOLO) === '1');
    const riga = `[data-elenco="chat"] button[data-chat="${idContatto}"]`;
    await attendi(app.pagina, `${riga}.non-letta`);
    const testo = (s) => app.pagina.$eval(s, (e) => e.textContent);
    assert.equal(await testo(`${riga} .anteprima`), 'ciao dal contatto');
    assert.equal(await testo(`${riga} .conteggio`), '1');
    mkdirSync(schermate, { recursive: true });
    for (const modo of ['chiaro', 'scuro']) {
      await app.pagina.evaluate((m) => localStorage.setItem('divodiDira.tema', JSON.stringify({ modo: m, accento: '' })), modo);
      await app.pagina.reload();
      await attendiFase(app.pagina, 'pronta');
      await attendi(app.pagina, riga);
      for (const larghezza of [640, 900, 1280]) {
        x11('dimensiona', TITOLO, `${larghezza}x760`);
        await app.pagina.waitForFunction((l) => innerWidth === l, larghezza);
        await new Promise((r) => setTimeout(r, 400));  // the frame after the resize is drawn
        x11('schermata', join(schermate, `elenco-${larghezza}-${modo}.png`));
      }
    }

    // The conversation: the window writes to Carla and shows her answer; screenshots of it.
    x11('dimensiona', TITOLO, '1280x760');
    await premi(app.pagina, riga);
    const conversazione = `.conversazione[data-conversazione="${idContatto}"]`;
    await scrivi(app.pagina, `${conversazione} textarea`, 'ciao Carla, dal computer');
    await app.pagina.keyboard.press('Enter');
    await attendi(app.pagina, `${conversazione} .riga-messaggio.mia .spunte[aria-label="Inviato"]`);
    dalContatto('chiama', 'sincronizza', '[0]');
    const daCarla = dalContatto('chiama', 'messaggi', JSON.stringify([idTelefono, true])).messaggi;
    assert.ok(daCarla.some((m) => m.testo === 'ciao Carla, dal computer' && !m.mio));
    assert.equal(dalContatto('comando', 'invia_testo', JSON.stringify({ chat: idTelefono, testo: 'ricevuto!' })).stato, 1);
    await attendi(app.pagina, `${conversazione} .riga-messaggio.altrui`, 30000);
    await finche(() => app.pagina.$$eval(`${conversazione} .riga-messaggio.altrui .testo`, (t) => t.some((x) => x.textContent === 'ricevuto!')), 30000);
    await fotografaConversazione(app.pagina, 'it');

    // The same in English: the program started again with another language.
    await app.chiudi();
    app = await avviaApp({ casa: app.casa, argomenti: ['--server', server.origine], extra: { LANG: 'en_GB.UTF-8', LANGUAGE: 'en' } });
    await attendiFase(app.pagina, 'pronta', 40000);
    assert.equal(await app.pagina.evaluate(() => document.documentElement.lang), 'en');
    await fotografaConversazione(app.pagina, 'en');
  } finally {
    servizio.kill();
    await app.chiudi();
    tray.chiudi();
    await server.chiudi();
    rmSync(cartella, { recursive: true, force: true });
  }
});
