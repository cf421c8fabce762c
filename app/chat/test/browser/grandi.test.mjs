// Large files in the shipped page with the real core against the real server: Ada is the
// page (a desktop page whose host saves into a folder of the test), Bruno the command-line
// core. A 100 MiB file dropped on the conversation reaches Bruno byte for byte with the
// progress bar moving; Bruno's file is downloaded piece by piece through the host; an upload
// cut by a reload is listed as interrupted and can be cancelled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ambienteProva, fase, nuovaPagina, nuovoContesto, seminaArchivio } from './ambiente.mjs';
import { coppiaConChat, fileArchivio, nucleo } from '../../../../cli/test/telefono.mjs';

const amb = ambienteProva({ conServer: true });
const chiave = randomBytes(32).toString('base64');
const cartella = mkdtempSync(join(tmpdir(), 'orvena-grandi-'));
const scaricati = join(cartella, 'Scaricati');
const MIB = 1024 * 1024;

// The host's piece-by-piece save path, as the desktop host answers it, into `scaricati`.
const aperti = new Map();
function ospite(comando, args) {
  if (comando === 'chiave_archivio') return chiave;
  if (['apri_link', 'contatore', 'notifica', 'apri_percorso'].includes(comando)) return null;
  if (comando === 'grande_apri') {
    const id = randomBytes(8).toString('hex');
    aperti.set(id, { parziale: join(scaricati, `${args.nome}.parziale`), finale: join(scaricati, args.nome) });
    writeFileSync(aperti.get(id).parziale, '');
    return id;
  }
  if (comando === 'grande_scrivi') return void appendFileSync(aperti.get(args.id).parziale, Buffer.from(args.b64, 'base64'));
  if (comando === 'grande_chiudi') {
    const { parziale, finale } = aperti.get(args.id);
    renameSync(parziale, finale);
    return finale;
  }
  if (comando === 'grande_scarta') return void rmSync(aperti.get(args.id).parziale, { force: true });
  throw new Error(`comando sconosciuto: ${comando}`);
}

const desktop = (contesto) => nuovaPagina(contesto, { ospite: async (c, a) => ospite(c, a) });

// A file of `byte` pseudo-random bytes made in the page and dropped on the conversation;
// answers its SHA-256.
const lascia = (pagina, nome, byte) =>
  pagina.evaluate(
    async ([nome, byte]) => {
      const dati = new Uint8Array(byte);
      for (let i = 0; i < byte; i += 65536) crypto.getRandomValues(dati.subarray(i, Math.min(byte, i + 65536)));
      const hash = [...new Uint8Array(await crypto.subtle.digest('SHA-256', dati))].map((b) => b.toString(16).padStart(2, '0')).join('');
      const d = new DataTransfer();
      d.items.add(new File([dati], nome, { type: 'application/octet-stream' }));
      document.querySelector('.conversazione').dispatchEvent(new DragEvent('drop', { dataTransfer: d, bubbles: true, cancelable: true }));
      return hash;
    },
    [nome, byte],
  );

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

test('a 100 MiB file goes in pieces with its progress bar, a received one comes down piece by piece, an interrupted one can be cancelled', async () => {
  mkdirSync(scaricati, { recursive: true });
  amb.statico.chat.origine = amb.server.origine;
  const o = amb.server.origine;
  const { ada, bruno, idAda, idBruno } = coppiaConChat(cartella, amb.server, ['+393337780001', '+393337780002']);
  const daBruno = (tipo, m, a) => nucleo(bruno, o, tipo, m, JSON.stringify(a));

  const contesto = await nuovoContesto(amb.browser);
  try {
    await seminaArchivio(() => desktop(contesto), amb.statico.origine, chiave, fileArchivio(ada));
    let pagina = await desktop(contesto);
    await pagina.setViewportSize({ width: 1100, height: 800 });
    await pagina.goto(`${amb.statico.origine}/index.html`);
    await fase(pagina, 'pronta');
    await pagina.click(`[data-elenco="chat"] button[data-chat="${idBruno}"]`);
    await pagina.waitForSelector('.conversazione textarea');

    // Up: the bar's value sampled while it moves, and what the page tells the desktop
    // host about a restart cutting something short.
    await pagina.evaluate(() => {
      window.__valori = new Set();
      window.__occupata = false;
      setInterval(() => {
        const p = document.querySelector('.riga-invio-grande progress');
        if (p) window.__valori.add(p.value);
        window.__occupata ||= window.orvenaAttivitaInCorso();
      }, 20);
    });
    const hash = await lascia(pagina, 'archivio.bin', 100 * MIB);
    await pagina.waitForSelector('.riga-invio-grande');
    await pagina.waitForSelector('.riga-invio-grande', { state: 'detached', timeout: 120_000 });
    const valori = await pagina.evaluate(() => [...window.__valori]);
    assert.ok(valori.length >= 5, `progress values seen: ${valori}`);
    assert.deepEqual(await pagina.evaluate(() => [window.__occupata, window.orvenaAttivitaInCorso()]), [true, false]);
    await pagina.waitForSelector('.riga-messaggio.mia .grande-bolla');

    daBruno('chiama', 'sincronizza', [0]);
    const ricevuto = daBruno('chiama', 'messaggi', [idAda, false]).messaggi.find((m) => m.allegato?.grande);
    assert.equal(ricevuto?.allegato.byte, 100 * MIB);
    const copia = join(cartella, 'da-ada.bin');
    assert.equal(daBruno('comando', 'grande_salva', { chat: idAda, id: ricevuto.id, percorso: copia }).errore, undefined);
    assert.equal(sha256(copia), hash, 'byte for byte');

    // Down: Bruno sends 9 MiB + 1 (three pieces); the page saves it through the host.
    const suo = join(cartella, 'di-bruno.bin');
    writeFileSync(suo, randomBytes(9 * MIB + 1));
    const { job } = daBruno('comando', 'grande_inizia', { chat: idAda, nome: 'di-bruno.bin', byte: 9 * MIB + 1 });
    assert.equal(daBruno('comando', 'grande_invia_file', { job, percorso: suo }).errore, undefined);
    assert.equal(daBruno('comando', 'grande_fine', { job }).errore, undefined);
    await pagina.waitForSelector('.riga-messaggio.altrui .grande-bolla button.primario', { timeout: 30_000 });
    await pagina.click('.riga-messaggio.altrui .grande-bolla button.primario');
    await pagina.waitForSelector('.riga-messaggio.altrui .grande-bolla[data-grande="fatto"]', { timeout: 30_000 });
    assert.equal(sha256(join(scaricati, 'di-bruno.bin')), sha256(suo));

    // An upload cut by a reload: the next opening lists it as interrupted; "Annulla" drops it.
    await lascia(pagina, 'tagliato.bin', 40 * MIB);
    await pagina.waitForFunction(() => Number(document.querySelector('.riga-invio-grande progress')?.value) >= 1, null, { timeout: 30_000 });
    await pagina.reload();
    await fase(pagina, 'pronta');
    await pagina.click(`[data-elenco="chat"] button[data-chat="${idBruno}"]`);
    await pagina.waitForSelector('.striscia-interrotta:has-text("Invio di tagliato.bin interrotto")');
    await pagina.click('.striscia-interrotta button:text-is("Riprendi")');
    await pagina.waitForSelector('.avviso-vista:text-is("Per riprendere questo invio manda di nuovo il file.")');
    await pagina.click('.striscia-interrotta button:text-is("Annulla")');
    await pagina.waitForSelector('.striscia-interrotta', { state: 'detached' });
    // Gone for good: not listed after another start either.
    await pagina.reload();
    await fase(pagina, 'pronta');
    await pagina.click(`[data-elenco="chat"] button[data-chat="${idBruno}"]`);
    await pagina.waitForSelector('.riga-messaggio.mia .grande-bolla');
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await pagina.locator('.striscia-interrotta').count(), 0);
  } finally {
    await contesto.close();
  }
});

test.after(() => rmSync(cartella, { recursive: true, force: true }));
