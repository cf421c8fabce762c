// The chat list in the shipped page with the real core: Ada's archive (made by the
// command-line core against the real server) opened in the page as a desktop would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ambienteProva, fase, nuovaPagina, nuovoContesto, seminaArchivio } from './ambiente.mjs';
import { fileArchivio, nucleo, registraTelefono } from '../../../../cli/test/telefono.mjs';

const amb = ambienteProva({ conServer: true });
const chiave = randomBytes(32).toString('base64');
const MARCATO = '<img src=x onerror="window.__preso=1">';

function desktop(contesto) {
  return nuovaPagina(contesto, {
    ospite: async (comando) => {
      if (comando === 'chiave_archivio') return chiave;
      if (comando === 'verifica_disponibile') return { disponibile: true };
      if (comando === 'verifica_identita') return true;
      if (['apri_link', 'contatore'].includes(comando)) return null;
      throw new Error(`comando sconosciuto: ${comando}`);
    },
  });
}

// Ada with a saved chat, Bruno (a message about a café), Carla whose name is markup, and a group.
async function paginaDiAda() {
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-elenco-'));
  const o = amb.server.origine;
  const [ada, bruno, carla] = ['ada', 'bruno', 'carla'].map((n) => join(cartella, n));
  registraTelefono(ada, amb.server, { numero: '+393332220001', nome: 'Ada' });
  registraTelefono(bruno, amb.server, { numero: '+393332220002', nome: 'Bruno' });
  registraTelefono(carla, amb.server, { numero: '+393332220003', nome: 'Carla' });
  const id = (c) => nucleo(c, o, 'chiama', 'stato', '[]').id;
  const chiama = (metodo, ...a) => {
    const r = nucleo(ada, o, 'chiama', metodo, JSON.stringify(a));
    assert.equal(r.errore, undefined, `${metodo}: ${r.errore}`);
    return r;
  };
  const idBruno = id(bruno), idCarla = id(carla);
  chiama('apri_chat', idBruno, 'Bruno');
  chiama('apri_chat', idCarla, MARCATO);
  chiama('invia_testo', idBruno, 'Ci vediamo domani al Caffè Nero, va bene?');
  const gruppo = chiama('crea_gruppo', 'Gita', JSON.stringify([idBruno, idCarla])).id;
  chiama('azione', '', JSON.stringify({ a: 'salvati' }));

  const contesto = await nuovoContesto(amb.browser);
  await seminaArchivio(() => desktop(contesto), amb.statico.origine, chiave, fileArchivio(ada));
  rmSync(cartella, { recursive: true, force: true });
  const pagina = await desktop(contesto);
  await pagina.setViewportSize({ width: 1100, height: 800 });
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  await pagina.waitForSelector(`[data-elenco="chat"] button[data-chat="${gruppo}"]`);
  return { pagina, contesto, idBruno, idCarla, gruppo };
}

const righe = (pagina, elenco = 'chat') =>
  pagina.$$eval(`[data-elenco="${elenco}"] button[data-chat]`, (b) => b.map((x) => x.dataset.chat));

async function voceDelMenu(pagina, chat, voce) {
  await pagina.click(`[data-elenco] button[data-chat="${chat}"]`, { button: 'right' });
  await pagina.click(`[role="menu"] button[role="menuitem"]:text-is("${voce}")`);
}

test('the list: markup names stay text, pins, mute, archive, filters, search and the hidden folder', async () => {
  const { pagina, contesto, idBruno, idCarla, gruppo } = await paginaDiAda();
  try {
    // A peer's name is characters, never markup.
    const carla = pagina.locator(`button[data-chat="${idCarla}"] .nome`);
    assert.equal(await carla.textContent(), MARCATO);
    assert.equal(await pagina.locator('[data-elenco="chat"] img:not(.avatar)').count(), 0);
    assert.equal(await pagina.evaluate(() => window.__preso), undefined);
    assert.match(await pagina.getAttribute(`button[data-chat="${idBruno}"]`, 'aria-label'), /^Bruno\. Ci vediamo domani/);

    // Keyboard: the menu key opens the menu of the focused row, Escape closes it and gives the
    // focus back; Ctrl+K focuses the search field.
    await pagina.focus(`button[data-chat="${idBruno}"]`);
    await pagina.keyboard.press('ContextMenu');
    await pagina.waitForSelector('[role="menu"]');
    await pagina.keyboard.press('Escape');
    await pagina.waitForFunction(() => !document.querySelector('[role="menu"]'));
    assert.equal(await pagina.evaluate(() => document.activeElement?.dataset.chat), idBruno);
    await pagina.keyboard.press('Control+k');
    await pagina.waitForFunction(() => document.activeElement?.classList.contains('campo-ricerca'));
    await pagina.click('button[aria-label="Cerca"]');

    // The creation menu opens the new-group panel; its back control returns to the list.
    await pagina.click('button[aria-label="Menu"]');
    await pagina.click('[role="menuitem"]:text-is("Nuovo gruppo")');
    await pagina.waitForSelector('[data-pannello="gruppo"] h1:text-is("Nuovo gruppo")');
    await pagina.keyboard.press('Escape');
    await pagina.waitForFunction(() => !document.querySelector('[data-pannello]'));

    // Pins: the latest on top; a fourth is refused with the core's text, in the strip.
    for (const c of [idBruno, idCarla, gruppo]) await voceDelMenu(pagina, c, 'Fissa in alto');
    await pagina.waitForFunction((g) => document.querySelector('[data-elenco="chat"] button[data-chat]')?.dataset.chat === g, gruppo);
    assert.deepEqual((await righe(pagina)).slice(0, 3), [gruppo, idCarla, idBruno]);
    await voceDelMenu(pagina, 'salvati', 'Fissa in alto');
    assert.equal(await pagina.textContent('.striscia-errore'), 'Puoi fissare al massimo 3 chat');
    await pagina.click('.striscia-errore');

    // Mute: the sheet's values; a muted chat offers unmuting at once.
    await voceDelMenu(pagina, idBruno, 'Silenzia…');
    assert.deepEqual(await pagina.$$eval('[role="dialog"] .scelte button', (b) => b.map((x) => x.textContent)), ['8 ore', '1 settimana', 'Sempre']);
    await pagina.click('[role="dialog"] button:text-is("8 ore")');
    await pagina.waitForSelector(`button[data-chat="${idBruno}"] .silenziata`);
    await pagina.click(`button[data-chat="${idBruno}"]`, { button: 'right' });
    assert.equal(await pagina.locator('[role="menuitem"]:text-is("Riattiva le notifiche")').count(), 1);
    await pagina.keyboard.press('Escape');

    // An archived favourite: out of the list and of "Preferite" until searched for.
    await voceDelMenu(pagina, idCarla, 'Aggiungi alle preferite');
    await voceDelMenu(pagina, idCarla, 'Archivia');
    await pagina.waitForSelector('[data-cartella="archiviate"]');
    assert.equal(await pagina.textContent('[data-cartella="archiviate"] .conteggio'), '1');
    await pagina.click('.chip:text-is("Preferite")');
    await pagina.waitForFunction(() => document.querySelectorAll('[data-elenco="chat"] button[data-chat]').length === 0);
    await pagina.click('button[aria-label="Cerca"]');
    await pagina.fill('.campo-ricerca', '<img');
    await pagina.waitForSelector(`[data-elenco="chat"] button[data-chat="${idCarla}"]`);
    await pagina.click('button[aria-label="Cerca"]');  // hiding clears the text
    await pagina.click('.chip:text-is("Tutte")');

    // Messages found under "Messaggi", highlighted, opened with ArrowDown then Enter.
    await pagina.click('button[aria-label="Cerca"]');
    await pagina.fill('.campo-ricerca', 'caffe');
    await pagina.waitForSelector('.risultato');
    assert.equal(await pagina.textContent('.risultato mark'), 'Caffè');
    await pagina.press('.campo-ricerca', 'ArrowDown');
    await pagina.press('.campo-ricerca', 'Enter');
    await pagina.waitForSelector(`[data-chat-aperta="${idBruno}"]`);
    await pagina.fill('.campo-ricerca', 'zzzz');
    await pagina.waitForSelector('text=Nessun risultato per «zzzz»');
    await pagina.click('button[aria-label="Cerca"]');

    // The locked folder: lock Bruno, hide the folder with a code, reopen it by searching the code.
    await voceDelMenu(pagina, idBruno, 'Blocca la chat');
    await pagina.waitForSelector('[data-cartella="bloccate"]');
    assert.equal((await righe(pagina)).includes(idBruno), false);
    await pagina.click('[data-cartella="bloccate"]');
    await pagina.waitForSelector(`[data-elenco="bloccate"] button[data-chat="${idBruno}"]`);
    await pagina.click('text=Nascondi la cartella');
    await pagina.fill('[role="dialog"] input', '123');
    assert.equal(await pagina.isDisabled('[role="dialog"] button:text-is("Nascondi")'), true);
    await pagina.fill('[role="dialog"] input', 'mela');
    await pagina.click('[role="dialog"] button:text-is("Nascondi")');
    await pagina.waitForSelector('text=Mostra la cartella nell\'elenco');
    await pagina.click('[data-elenco="bloccate"] button[aria-label="Indietro"]');
    await pagina.waitForSelector('[data-elenco="chat"]');
    assert.equal(await pagina.locator('[data-cartella="bloccate"]').count(), 0);
    await pagina.click('button[aria-label="Cerca"]');
    await pagina.fill('.campo-ricerca', 'mel');
    await pagina.waitForTimeout(600);  // three characters never try the code
    assert.equal(await pagina.locator('[data-elenco="bloccate"]').count(), 0);
    await pagina.fill('.campo-ricerca', 'mela');
    await pagina.waitForSelector(`[data-elenco="bloccate"] button[data-chat="${idBruno}"]`);
  } finally {
    await contesto.close();
  }
});
