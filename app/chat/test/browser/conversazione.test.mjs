// The conversation view in the shipped page with the real core against the real server:
// Ada is the page, Bruno the command-line core.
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
const cartella = mkdtempSync(join(tmpdir(), 'orvena-conversazione-'));
const MIN = 60_000, ORA = 3_600_000;

function desktop(contesto) {
  return nuovaPagina(contesto, {
    ospite: async (comando, args) => {
      if (comando === 'chiave_archivio') return chiave;
      if (comando === 'anteprima_link') return { titolo: 'Esempio', descrizione: 'Una pagina di prova', sito: 'esempio.it' };
      if (['apri_link', 'contatore', 'notifica'].includes(comando)) return null;
      throw new Error(`comando sconosciuto: ${comando} ${JSON.stringify(args)}`);
    },
  });
}

async function preparaAda() {
  amb.statico.chat.origine = amb.server.origine;  // the page's core talks to the real server
  const o = amb.server.origine;
  const ada = join(cartella, 'ada'), bruno = join(cartella, 'bruno');
  registraTelefono(ada, amb.server, { numero: '+393337770001', nome: 'Ada' });
  registraTelefono(bruno, amb.server, { numero: '+393337770002', nome: 'Bruno' });
  const idAda = nucleo(ada, o, 'chiama', 'stato', '[]').id;
  const idBruno = nucleo(bruno, o, 'chiama', 'stato', '[]').id;
  const daAda = (m, ...a) => nucleo(ada, o, 'chiama', m, JSON.stringify(a));
  daAda('apri_chat', idBruno, 'Bruno');
  const gruppi = ['G1', 'G2', 'G3', 'G4'].map((nome) => daAda('crea_gruppo', nome, JSON.stringify([idBruno])).id);
  daAda('azione', '', JSON.stringify({ a: 'salvati' }));
  // The second group has topics, one of them "Gite".
  const comandoAda = (nome, dati) => nucleo(ada, o, 'comando', nome, JSON.stringify(dati));
  assert.equal(comandoAda('argomenti_attiva', { chat: gruppi[1], si: true }).errore, undefined);
  const gite = comandoAda('argomento_nuovo', { chat: gruppi[1], nome: 'Gite', emoji: '🚌' }).id;
  const daBruno = (tipo, m, a) => nucleo(bruno, o, tipo, m, JSON.stringify(a));
  daBruno('chiama', 'sincronizza', [0]);

  const contesto = await nuovoContesto(amb.browser);
  await seminaArchivio(() => desktop(contesto), amb.statico.origine, chiave, fileArchivio(ada));
  const pagina = await desktop(contesto);
  await pagina.setViewportSize({ width: 1100, height: 800 });
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  return { pagina, contesto, idAda, idBruno, gruppi, gite, daBruno };
}

// The page's clock moved by `ms` (the core keeps the real one): what the menus offer then.
const spostaOrologio = (pagina, ms) =>
  pagina.evaluate((d) => {
    window.__oraVera ??= Date.now;
    Date.now = () => window.__oraVera() + d;
  }, ms);

async function vociDelMenu(pagina, id) {
  await pagina.click(`[data-messaggio="${id}"] .bolla`, { button: 'right' });
  await pagina.waitForSelector('.menu-messaggio');
  const voci = await pagina.$$eval('.menu-messaggio [role="menuitem"]', (b) => b.map((x) => x.textContent));
  return voci;
}

// A small drawn picture dropped on the open conversation, as a file manager drops it.
async function lasciaFoto(pagina, nome) {
  const dt = await pagina.evaluateHandle(async (nome) => {
    const tela = new OffscreenCanvas(64, 48);
    const c = tela.getContext('2d');
    c.fillStyle = '#c43c70';
    c.fillRect(0, 0, 64, 48);
    const blob = await tela.convertToBlob({ type: 'image/png' });
    const d = new DataTransfer();
    d.items.add(new File([blob], nome, { type: 'image/png' }));
    return d;
  }, nome);
  await pagina.dispatchEvent('.conversazione', 'drop', { dataTransfer: dt });
}

test('a conversation: ticks from clock to read, edit and delete windows, forward cap, quotes, mentions, link preview, a dropped photo', async () => {
  const { pagina, contesto, idAda, idBruno, gruppi, gite, daBruno } = await preparaAda();
  try {
    await pagina.click(`[data-elenco="chat"] button[data-chat="${idBruno}"]`);
    await pagina.waitForSelector(`.conversazione[data-conversazione="${idBruno}"] .compositore textarea`);

    // Enter: a clock at once, then one tick; two after Bruno's core receives; accent after he reads.
    await pagina.evaluate(() => {
      window.__spunte = [];
      new MutationObserver(() => {
        for (const s of document.querySelectorAll('.riga-messaggio.mia .spunte')) {
          const l = s.getAttribute('aria-label');
          if (window.__spunte.at(-1) !== l) window.__spunte.push(l);
        }
      }).observe(document.querySelector('.messaggi'), { subtree: true, childList: true, attributes: true });
    });
    await pagina.fill('.compositore textarea', 'ciao Bruno');
    await pagina.press('.compositore textarea', 'Enter');
    await pagina.waitForFunction(() => window.__spunte.includes('Inviato'));
    assert.deepEqual(await pagina.evaluate(() => window.__spunte.slice(0, 2)), ['In attesa', 'Inviato']);
    // A pass posts the receipts of the pass before: two passes deliver it.
    daBruno('chiama', 'sincronizza', [0]);
    daBruno('chiama', 'sincronizza', [0]);
    await pagina.waitForSelector('.riga-messaggio.mia .spunte[aria-label="Consegnato"]', { timeout: 20000 });
    daBruno('chiama', 'messaggi', [idAda, true]);
    daBruno('chiama', 'sincronizza', [0]);
    await pagina.waitForSelector('.riga-messaggio.mia .spunte[aria-label="Letto"]', { timeout: 20000 });
    const mioId = await pagina.getAttribute('.riga-messaggio.mia', 'data-messaggio');

    // Info: read, with its time; pinning shows the bar, which jumps to the message.
    await vociDelMenu(pagina, mioId);
    await pagina.click('.menu-messaggio [role="menuitem"]:text-is("Info")');
    await pagina.waitForFunction(() => [...document.querySelectorAll('.foglio-info .riga-info')].some((r) => r.firstChild?.textContent === 'Letto' && r.lastChild?.textContent !== '—'));
    await pagina.keyboard.press('Escape');
    await vociDelMenu(pagina, mioId);
    await pagina.click('.menu-messaggio [role="menuitem"]:text-is("Fissa nella chat")');
    await pagina.waitForSelector('.barra-fissati:has-text("ciao Bruno")');
    await pagina.click('.barra-fissati');
    await pagina.waitForSelector(`[data-messaggio="${mioId}"].evidenziata`);

    // The timer sheet, and the line it leaves; the search bar counts its results.
    await pagina.click('.testa-chat button[aria-label="Messaggi a tempo"]');
    await pagina.click('[role="dialog"] .chip:text-is("1 ora")');
    await pagina.waitForSelector('.riga-timer:text-is("I nuovi messaggi si cancellano dopo 1 ora")');
    await pagina.click('.testa-chat button[aria-label="Altro"]');
    await pagina.click('.menu-altro [role="menuitem"]:text-is("Cerca")');
    await pagina.fill('.ricerca-chat input', 'bruno');
    await pagina.waitForSelector('.contatore-ricerca:text-is("1/1")');
    await pagina.click('.ricerca-chat button[aria-label="Chiudi la ricerca"]');

    // The security code, compared by pasting Bruno's; a wallpaper; a report.
    const codiceBruno = daBruno('chiama', 'codice_verifica', [idAda]).qr;
    await pagina.click('.testa-chat button[aria-label="Altro"]');
    await pagina.click('.menu-altro [role="menuitem"]:text-is("Codice di sicurezza")');
    await pagina.waitForSelector('.foglio-sicurezza .cifre span');
    await pagina.fill('.foglio-sicurezza input', codiceBruno);
    await pagina.click('.foglio-sicurezza button:text-is("Confronta")');
    await pagina.waitForSelector('.foglio-sicurezza [role="status"]:text-is("Il codice coincide: chat verificata.")');
    await pagina.keyboard.press('Escape');
    await pagina.waitForSelector('.stato-chat:text-is("cifrata · verificata")');
    await pagina.click('.testa-chat button[aria-label="Altro"]');
    await pagina.click('.menu-altro [role="menuitem"]:text-is("Sfondo")');
    await pagina.click('[role="dialog"] .campione:has-text("Rosa")');
    await pagina.waitForFunction(() => getComputedStyle(document.querySelector('.messaggi')).backgroundColor === 'rgb(249, 230, 238)');
    // A picture of 600×300 becomes a 512-px square drawn over the list.
    const png = await pagina.evaluate(async () => {
      const tela = new OffscreenCanvas(600, 300);
      tela.getContext('2d').fillRect(0, 0, 600, 300);
      return [...new Uint8Array(await (await tela.convertToBlob({ type: 'image/png' })).arrayBuffer())];
    });
    await pagina.click('.testa-chat button[aria-label="Altro"]');
    await pagina.click('.menu-altro [role="menuitem"]:text-is("Sfondo")');
    await pagina.setInputFiles('[role="dialog"] .campioni input[type="file"]', { name: 'mare.png', mimeType: 'image/png', buffer: Buffer.from(png) });
    await pagina.waitForFunction(() => getComputedStyle(document.querySelector('.messaggi')).backgroundImage.startsWith('url("blob:'));
    const lato = await pagina.evaluate(async () => {
      const url = getComputedStyle(document.querySelector('.messaggi')).backgroundImage.slice(5, -2);
      const img = new Image();
      img.src = url;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    });
    assert.deepEqual(lato, [512, 512]);
    await pagina.click('.testa-chat button[aria-label="Altro"]');
    await pagina.click('.menu-altro [role="menuitem"]:text-is("Segnala")');
    await pagina.fill('[role="dialog"] input[maxlength="500"]', 'prova');
    await pagina.click('[role="dialog"] input[type="checkbox"]');  // without blocking him
    await pagina.click('[role="dialog"] button.pericolo');
    await pagina.waitForSelector('.avviso-vista:text-is("Segnalazione inviata")');

    // Edit: offered at 14 minutes, not at 16. Delete for everybody: at 59 hours, not at 61.
    for (const [sposta, attesa] of [[14 * MIN, true], [16 * MIN, false]]) {
      await spostaOrologio(pagina, sposta);
      assert.equal((await vociDelMenu(pagina, mioId)).includes('Modifica'), attesa, `${sposta / MIN} min`);
      await pagina.keyboard.press('Escape');
    }
    for (const [sposta, attesa] of [[59 * ORA, true], [61 * ORA, false]]) {
      await spostaOrologio(pagina, sposta);
      await vociDelMenu(pagina, mioId);
      await pagina.click('.menu-messaggio [role="menuitem"]:text-is("Elimina")');
      await pagina.waitForSelector('[role="dialog"] button:text-is("Elimina per me")');
      assert.equal(await pagina.locator('[role="dialog"] button:text-is("Elimina per tutti")').count(), attesa ? 1 : 0, `${sposta / ORA} h`);
      await pagina.keyboard.press('Escape');
    }
    await spostaOrologio(pagina, 0);

    // Forwarding: a sixth chat is ignored.
    await vociDelMenu(pagina, mioId);
    await pagina.click('.menu-messaggio [role="menuitem"]:text-is("Inoltra")');
    const scelte = await pagina.$$('[data-chat-inoltro]');
    assert.ok(scelte.length >= 6);
    for (const s of scelte) await s.click();
    assert.equal(await pagina.locator('[data-chat-inoltro][aria-checked="true"]').count(), 5);
    assert.equal(await pagina.textContent('.foglio-inoltra .primario'), 'Inoltra (5)');
    await pagina.keyboard.press('Escape');

    // A reply's quote jumps to its message.
    const risposta = daBruno('comando', 'invia_testo', { chat: idAda, testo: 'risposta di Bruno', cita: mioId });
    assert.equal(risposta.errore, undefined);
    await pagina.waitForSelector(`[data-messaggio="${risposta.id}"] .citazione`, { timeout: 20000 });
    await pagina.click(`[data-messaggio="${risposta.id}"] .citazione`);
    await pagina.waitForSelector(`[data-messaggio="${mioId}"].evidenziata`);

    // A link: the preview card from the host's page, and its close button.
    await pagina.fill('.compositore textarea', 'guarda https://esempio.it/pagina).');
    await pagina.waitForSelector('.anteprima-composta b:text-is("Esempio")');
    await pagina.click('.anteprima-composta button');
    assert.equal(await pagina.locator('.anteprima-composta').count(), 0);
    await pagina.fill('.compositore textarea', '');

    // The send options: without sound, as Bruno's core stores it.
    await pagina.fill('.compositore textarea', 'zitto zitto');
    await pagina.click('.compositore .invia', { button: 'right' });
    await pagina.click('.menu-invio [role="menuitem"]');
    await pagina.waitForSelector('.riga-messaggio.mia:has-text("zitto zitto") .spunte[aria-label="Inviato"]');
    daBruno('chiama', 'sincronizza', [0]);
    assert.equal(daBruno('chiama', 'messaggi', [idAda, false]).messaggi.find((m) => m.testo === 'zitto zitto')?.muto, true);

    // A photo dropped on the view reaches Bruno.
    await lasciaFoto(pagina, 'rosa.png');
    await pagina.waitForFunction(() => document.querySelectorAll('.riga-messaggio.mia').length >= 3, null, { timeout: 20000 });
    daBruno('chiama', 'sincronizza', [0]);
    const vista = daBruno('chiama', 'messaggi', [idAda, false]);
    const foto = vista.messaggi.find((m) => m.allegato?.tipo === 'foto');
    assert.ok(foto, 'the photo arrived');
    assert.equal(foto.allegato.nome, 'rosa.jpg');

    // Topics: the chips, and a text sent while one is chosen goes into it.
    await pagina.click('.testa-chat button[aria-label="Indietro"]');
    await pagina.click(`[data-elenco="chat"] button[data-chat="${gruppi[1]}"]`);
    await pagina.click('.chips-argomenti .chip:text-is("🚌 Gite")');
    await pagina.fill('.compositore textarea', 'verso il mare');
    await pagina.press('.compositore textarea', 'Enter');
    await pagina.waitForSelector('.riga-messaggio.mia:has-text("verso il mare") .spunte[aria-label="Inviato"]');
    daBruno('chiama', 'sincronizza', [0]);
    const nelGruppo = daBruno('chiama', 'messaggi', [gruppi[1], false]).messaggi.find((m) => m.testo === 'verso il mare');
    assert.equal(nelGruppo?.argomento, gite);
    // A picture dropped meanwhile goes into the topic too.
    await lasciaFoto(pagina, 'spiaggia.png');
    await pagina.waitForSelector('.riga-messaggio.mia .foto', { timeout: 20000 });
    daBruno('chiama', 'sincronizza', [0]);
    const fotoGita = daBruno('chiama', 'messaggi', [gruppi[1], false]).messaggi.find((m) => m.allegato?.nome === 'spiaggia.jpg');
    assert.equal(fotoGita?.argomento, gite);
    await pagina.click('.chips-argomenti .chip:text-is("Generale")');
    assert.equal(await pagina.locator('.riga-messaggio:has-text("verso il mare")').count(), 0);

    // In a group, "@" proposes the members.
    await pagina.click('.testa-chat button[aria-label="Indietro"]');
    await pagina.click(`[data-elenco="chat"] button[data-chat="${gruppi[0]}"]`);
    await pagina.waitForSelector(`.conversazione[data-conversazione="${gruppi[0]}"] textarea`);
    await pagina.fill('.compositore textarea', 'ciao @');
    await pagina.waitForSelector('.proposte-menzione button:text-is("Bruno")');
  } finally {
    await contesto.close();
  }
});

test.after(() => rmSync(cartella, { recursive: true, force: true }));
