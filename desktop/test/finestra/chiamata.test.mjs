// A call between two real windows: Ada's and Bruno's desktops, each linked to its own phone
// (the command-line core), media through the local meeting server with the engine's fake
// camera and microphone. Ada calls from the conversation header, Bruno's window rings and
// answers, both hear each other under end-to-end encryption, a video request turns the call
// to video, and Ada's hang-up ends it on both sides.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendi, attendiFase, avviaApp, finche, premi, scrivi } from './ambiente.mjs';
import { avviaOrvenaServer } from '../../../server/test/processo_server.mjs';
import { avviaServer as avviaRiunioni, CHIAVE, SEGRETO } from '../../../riunioni/test/ambiente.mjs';
import { statistiche } from '../../../app/chat/test/browser/registro_chiamata.mjs';

const radice = fileURLToPath(new URL('../../../', import.meta.url));
const NUCLEO = join(radice, 'build/native/cli/orvena-nucleo');
const schermate = join(radice, 'build/schermate');

const nucleo = (cartella, server, ...a) =>
  JSON.parse(execFileSync(NUCLEO, ['--archivio', cartella, '--server', server, ...a], { encoding: 'utf8' }));

// A desktop started against both servers and linked to a phone of its own number.
async function desktopCollegato(server, riunioni, cartella, nome, numero) {
  const app = await avviaApp({
    argomenti: ['--server', server.origine, '--riunioni', riunioni.url],
    extra: { QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream' },
  });
  await attendiFase(app.pagina, 'fuori');
  await scrivi(app.pagina, '.collega input', `Computer di ${nome}`);
  await premi(app.pagina, '.collega button.primario');
  await attendi(app.pagina, 'svg.qr-collega');
  const telefono = join(cartella, nome);
  const collega = spawnSync('bash', [join(radice, 'scripts/telefono_collega.sh')], {
    encoding: 'utf8',
    env: { ...process.env, ORVENA_SERVER: server.origine, ORVENA_SMS: server.fileSms, ORVENA_TELEFONO: telefono, ORVENA_NUMERO: numero },
  });
  assert.equal(collega.status, 0, collega.stdout + collega.stderr);
  await attendiFase(app.pagina, 'pronta', 40000);
  return { app, telefono, id: nucleo(telefono, server.origine, 'chiama', 'stato', '[]').id };
}

async function fotografa(pagina, nome) {
  for (const tema of ['light', 'dark']) {
    await pagina.emulateMedia({ colorScheme: tema });
    await pagina.screenshot({ path: join(schermate, `finestra-chiamata-${nome}-${tema === 'light' ? 'chiaro' : 'scuro'}.png`) });
  }
  await pagina.emulateMedia({ colorScheme: 'light' });
}

// Skipped: this engine (Qt 6.4, Chromium 102) crashes the renderer of the window that plays
// an end-to-end encrypted remote audio track, in most runs, when the sender is another
// process; plain audio plays, and so does encrypted audio between two rooms of one page.
// The renderer dies with SIGSEGV a moment after the audio starts (Chromium 100-102 had such
// crashes with encoded insertable streams). ORVENA_PROVA_CHIAMATA=1 runs it, to try a newer engine.
const MOTIVO = 'Chromium 102 in Qt 6.4 crashes the renderer playing end-to-end encrypted remote audio';

test('two windows: call, ring, answer, encrypted audio both ways, video on request, hang-up', { skip: process.env.ORVENA_PROVA_CHIAMATA ? false : MOTIVO }, async () => {
  const riunioni = await avviaRiunioni({ prova: false });
  process.env.ORVENA_RIUNIONI_SEGRETO = SEGRETO;
  const server = await avviaOrvenaServer('orvena://app', ['--riunioni', riunioni.url, '--riunioni-chiave', CHIAVE]);
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-chiamata-'));
  mkdirSync(schermate, { recursive: true });
  let A, B;
  try {
    A = await desktopCollegato(server, riunioni, cartella, 'ada', '+393338880001');
    B = await desktopCollegato(server, riunioni, cartella, 'bruno', '+393338880002');
    // Ada's phone opens the chat; both desktops are in its group and find it by synchronising.
    const aperta = nucleo(A.telefono, server.origine, 'chiama', 'apri_chat', JSON.stringify([B.id, 'Bruno']));
    assert.equal(aperta.errore, undefined, JSON.stringify(aperta));
    nucleo(B.telefono, server.origine, 'chiama', 'sincronizza', '[0]');
    await attendi(A.app.pagina, `button[data-chat="${B.id}"]`, 40000);
    await premi(A.app.pagina, `button[data-chat="${B.id}"]`);
    await premi(A.app.pagina, '.testa-chat button.chiama[data-video="false"]');
    await attendi(A.app.pagina, '.schermo-chiamata[data-fase="squilla"]');

    await attendi(B.app.pagina, '.schermo-chiamata[data-fase="arriva"]', 40000);
    assert.equal(await B.app.pagina.textContent('.schermo-chiamata .testo-stato'), 'Chiamata vocale in arrivo');
    await fotografa(B.app.pagina, 'squilla');
    await premi(B.app.pagina, '.controlli-chiamata .rispondi');
    await attendi(A.app.pagina, '.schermo-chiamata[data-fase="in_corso"]');
    await attendi(B.app.pagina, '.schermo-chiamata[data-fase="in_corso"]');

    for (const [chi, app] of [['Ada', A.app], ['Bruno', B.app]]) {
      await finche(async () => (await statistiche(app.pagina))?.udibili > 48_000, 30000).catch(async () => {
        throw new Error(`${chi}: nessun audio decodificato (${JSON.stringify(await statistiche(app.pagina))})`);
      });
      assert.equal((await statistiche(app.pagina)).errori, 0, `${chi}: errori di cifratura`);
    }
    await fotografa(A.app.pagina, 'voce');

    await premi(A.app.pagina, '.controlli-chiamata button:text-is("Video")');
    await attendi(B.app.pagina, '.schermo-chiamata .foglio h2', 20000);
    assert.match(await B.app.pagina.textContent('.schermo-chiamata .foglio h2'), / vuole passare al video$/);
    await premi(B.app.pagina, '.schermo-chiamata .foglio button:text-is("Accetta")');
    await finche(
      () => A.app.pagina.evaluate(() => [...document.querySelectorAll('.palco video')].some((v) => v.videoWidth > 0 && v.currentTime > 0)),
      20000,
    );
    await fotografa(A.app.pagina, 'video');

    await premi(A.app.pagina, '.controlli-chiamata .chiudi-chiamata');
    await attendi(B.app.pagina, '.schermo-chiamata[data-fase="finita"]', 20000);
    for (const app of [A.app, B.app]) {
      await app.pagina.waitForSelector('.schermo-chiamata', { state: 'detached', timeout: 10000 });
      await premi(app.pagina, 'nav.barra-basso button[title="Chiamate"]');
      await attendi(app.pagina, '.riga-chiamata[data-esito="risposta"]', 10000);
    }
  } catch (e) {
    for (const [chi, x] of [['Ada', A], ['Bruno', B]]) if (x) console.error(`--- ${chi}\n${x.app.errori().slice(-6000)}`);
    throw e;
  } finally {
    await A?.app.chiudi();
    await B?.app.chiudi();
    await server.chiudi();
    await riunioni.chiudi();
    rmSync(cartella, { recursive: true, force: true });
  }
});
