// The call log in the shipped page with the real core against the real server: Ada is the
// page, Bruno the command-line core. Bruno's call that he cancels before Ada answers is a
// missed call in Ada's log, in red under both filters, and its row opens the chat.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ambienteProva, fase, nuovaPagina, nuovoContesto, seminaArchivio } from './ambiente.mjs';
import { coppiaConChat, fileArchivio, nucleo } from '../../../../cli/test/telefono.mjs';

const amb = ambienteProva({ conServer: true });
const chiave = randomBytes(32).toString('base64');
const cartella = mkdtempSync(join(tmpdir(), 'orvena-chiamate-'));

const desktop = (contesto) =>
  nuovaPagina(contesto, { ospite: async (c) => (c === 'chiave_archivio' ? chiave : null) });

test('a missed call appears in the log in red, under "Perse" too, and its row opens the chat', async () => {
  amb.statico.chat.origine = amb.server.origine;
  const { ada, bruno, idAda, idBruno } = coppiaConChat(cartella, amb.server, ['+393337790001', '+393337790002']);
  const daBruno = (a) => nucleo(bruno, amb.server.origine, 'chiama', 'azione', JSON.stringify([idAda, JSON.stringify(a)]));

  const contesto = await nuovoContesto(amb.browser);
  try {
    await seminaArchivio(() => desktop(contesto), amb.statico.origine, chiave, fileArchivio(ada));
    const pagina = await desktop(contesto);
    await pagina.setViewportSize({ width: 1100, height: 800 });
    await pagina.goto(`${amb.statico.origine}/index.html`);
    await fase(pagina, 'pronta');
    await pagina.click('nav.barra-basso button[title="Chiamate"]');
    await pagina.waitForSelector('.scheda-chiamate[data-caricato="true"]');
    await pagina.waitForSelector('.vuoto-registro:text-is("Nessuna chiamata per ora. Avvia una chiamata dalla chat o dal tasto in alto.")');
    await pagina.click('.scheda-chiamate .chip:text-is("Perse")');
    await pagina.waitForSelector('.vuoto-registro:text-is("Nessuna chiamata persa")');

    const { cid } = daBruno({ a: 'chiama', video: true });
    daBruno({ a: 'fine_chiamata', cid });
    const riga = `.riga-chiamata[data-cid="${cid}"][data-esito="persa"]`;
    await pagina.waitForSelector(`${riga} .nome.persa`, { timeout: 30_000 });
    const dettaglio = await pagina.textContent(`${riga} .dettaglio-chiamata`);
    assert.match(dettaglio, /^↙ Oggi, \d\d:\d\d · Persa$/);
    await pagina.click('.scheda-chiamate .chip:text-is("Tutte")');
    await pagina.waitForSelector(riga);

    await pagina.click(`${riga} .apri-chiamata`);
    await pagina.waitForSelector(`main[data-scheda="chat"] [data-chat-aperta="${idBruno}"]`);
  } finally {
    await contesto.close();
  }
});
