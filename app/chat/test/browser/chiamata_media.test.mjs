// A real call between two shipped pages: Ada's and Bruno's real WebAssembly cores against
// the reference chat server, media through the local meeting server, end-to-end encrypted
// under the key both cores derive from their chat. Chromium's fake microphone and camera.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { coppiaConChat } from '../../../../cli/test/telefono.mjs';
import { ambienteChiamate, attendi, desktop as desktopIn, mostraRegistri, schermate, schermo, sente } from './ambiente_chiamate.mjs';

const amb = ambienteChiamate();
const desktop = (cartella) => desktopIn(amb, cartella);

// A screenshot in the light and the dark theme, kept as a test artefact.
async function fotografa(pagina, nome) {
  for (const tema of ['light', 'dark']) {
    await pagina.emulateMedia({ colorScheme: tema });
    await pagina.screenshot({ path: join(schermate, `chiamata-${nome}-${tema === 'light' ? 'chiaro' : 'scuro'}.png`) });
  }
  await pagina.emulateMedia({ colorScheme: 'light' });
}

test('Ada calls Bruno from the header; he answers; audio decodes both ways under the chat key; video on request; hang-up ends both; a call back declined; a call link', async () => {
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-chiamata-'));
  const { ada, bruno, idAda, idBruno } = coppiaConChat(cartella, amb.server, ['+393337790011', '+393337790012']);
  const A = await desktop(ada);
  const B = await desktop(bruno);
  mkdirSync(schermate, { recursive: true });
  try {
    await A.pagina.click(`button[data-chat="${idBruno}"]`);
    await A.pagina.click('.testa-chat button.chiama[data-video="false"]');
    await schermo(A.pagina, 'squilla');
    assert.equal(await A.pagina.textContent('.schermo-chiamata .testo-stato'), 'Squilla…');

    await schermo(B.pagina, 'arriva');
    assert.equal(await B.pagina.textContent('.schermo-chiamata .testo-stato'), 'Chiamata vocale in arrivo');
    assert.match(await B.pagina.textContent('.cartolina'), /ORVENAVOCE\d+ · [IVX]+ · \d\d/);
    assert.equal(await B.pagina.$('.controlli-chiamata .solo-audio'), null, 'no "Solo audio" for a voice call');
    await fotografa(B.pagina, 'squilla');
    await B.pagina.click('.controlli-chiamata .rispondi');

    await Promise.all([schermo(A.pagina, 'in_corso'), schermo(B.pagina, 'in_corso')]);
    // Both hear the other, under the chat key.
    await sente(A.pagina, 'Ada');
    await sente(B.pagina, 'Bruno');
    await fotografa(A.pagina, 'voce');

    // Ada turns her camera on: Bruno is asked, accepts, and both calls are video calls.
    await A.pagina.click('.controlli-chiamata button:text-is("Video")');
    const domanda = await B.pagina.waitForSelector('.schermo-chiamata .foglio h2', { timeout: 20_000 });
    // The call's own name: Bruno's core knows Ada only by the placeholder of her account.
    const nomeChiamata = await B.pagina.textContent('.schermo-chiamata h1');
    assert.equal(await domanda.textContent(), `${nomeChiamata} vuole passare al video`);
    await B.pagina.click('.foglio button:text-is("Accetta")');
    await A.pagina.waitForSelector('.schermo-chiamata.modo-video .palco .tessera video', { timeout: 20_000 });
    await B.pagina.waitForSelector('.schermo-chiamata.modo-video .palco .tessera video', { timeout: 20_000 });
    await attendi(
      () => A.pagina.evaluate(() => [...document.querySelectorAll('.palco video')].some((v) => v.videoWidth > 0 && v.currentTime > 0)),
      'il video di Bruno si vede da Ada',
    );
    await fotografa(A.pagina, 'video');

    await A.pagina.click('.controlli-chiamata .chiudi-chiamata');
    await B.pagina.waitForSelector('.schermo-chiamata[data-fase="finita"] .testo-stato:text-is("Chiamata terminata")', { timeout: 20_000 });
    await Promise.all([
      A.pagina.waitForSelector('.schermo-chiamata', { state: 'detached' }),
      B.pagina.waitForSelector('.schermo-chiamata', { state: 'detached' }),
    ]);
    // The call is in both logs as answered, with its length.
    for (const [p, altro] of [[A.pagina, idBruno], [B.pagina, idAda]]) {
      await p.click('nav.barra-basso button[title="Chiamate"]');
      const riga = await p.waitForSelector('.riga-chiamata[data-esito="risposta"]', { timeout: 10_000 });
      assert.match(await riga.textContent(), /· \d+:\d\d/);
      assert.ok(altro);
    }

    // From the log: Bruno calls back, Ada declines, Bruno reads it.
    await B.pagina.click('.riga-chiamata[data-esito="risposta"] .richiama[data-video="false"]');
    await schermo(A.pagina, 'arriva');
    await A.pagina.click('.controlli-chiamata .rifiuta');
    await B.pagina.waitForSelector('.schermo-chiamata[data-fase="finita"] .testo-stato:text-matches(" ha rifiutato$")', { timeout: 20_000 });
    await A.pagina.waitForSelector('.schermo-chiamata', { state: 'detached' });

    // A call link: its box carries the key after "#" only, and "Entra ora" joins it.
    await A.pagina.click('.testa-chat button[aria-label="Indietro"]');  // the open chat covers the log
    await A.pagina.click('.riga-crea-link');
    const url = await A.pagina.textContent('.riquadro-link code');
    const cid = await A.pagina.getAttribute('.riquadro-link', 'data-cid');
    assert.match(url, new RegExp(`/c/${cid}#[A-Za-z0-9_-]{43}$`));
    await A.pagina.click('.riquadro-link button:text-is("Entra ora")');
    await A.pagina.waitForSelector(`.schermo-chiamata[data-cid="${cid}"] .condividi-link`, { timeout: 20_000 });
    await A.pagina.click('.controlli-chiamata .chiudi-chiamata');
    await A.pagina.waitForSelector('.schermo-chiamata', { state: 'detached' });
  } catch (e) {
    await mostraRegistri([['Ada', A.pagina], ['Bruno', B.pagina]]);
    throw e;
  } finally {
    await A.contesto.close();
    await B.contesto.close();
  }
});
