// Link interception on the desktop page: nothing leaves the window by itself; web, mail
// and phone links all reach the guard's event (the host only after the user's yes).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apriProva, nuovaPagina, nuovoContesto, ambienteProva } from './ambiente.mjs';

const amb = ambienteProva();

test('anchors and window.open on the desktop', async () => {
  const contesto = await nuovoContesto(amb.browser);
  const comandi = [];
  const pagina = await nuovaPagina(contesto, { ospite: async (c, a) => void comandi.push([c, a]) });
  await apriProva(pagina, amb.statico.origine);
  await pagina.evaluate(() => {
    window.eventiLink = [];
    window.addEventListener('orvena:link', (e) => window.eventiLink.push(e.detail));
    document.body.innerHTML = `
      <a id="esterno" href="https://esempio.example/pagina"><span id="dentro">esterno</span></a>
      <a id="posta" href="mailto:ada@example.com">posta</a>
      <a id="dati" href="data:text/plain,ciao" target="_blank">dati</a>
      <a id="proprio" href="/prova.html#interno">proprio</a>`;
  });
  await pagina.click('#dentro');
  await pagina.click('#posta');
  assert.deepEqual(await pagina.evaluate(() => window.eventiLink), [
    { url: 'https://esempio.example/pagina', host: 'esempio.example' },
    { url: 'mailto:ada@example.com', host: 'ada@example.com' },
  ]);
  assert.deepEqual(comandi, []);

  const aperti = await pagina.evaluate(() => [
    window.open('https://altro.example/'),
    window.open('https://bank@evil.example/', '_blank'),
  ]);
  assert.deepEqual(aperti, [null, null]);
  assert.deepEqual((await pagina.evaluate(() => window.eventiLink)).slice(2), [
    { url: 'https://altro.example/', host: 'altro.example' },
    { errore: 'Questo link non si può aprire.' },
  ]);

  await pagina.click('#proprio');
  await pagina.waitForURL(/#interno$/);
  assert.equal(comandi.length, 0, 'own-origin links stay in the page');
  await contesto.close();
});
