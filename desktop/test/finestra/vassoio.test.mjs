// The tray through a tray host on the session bus (sni.py): the menu's entries in order,
// the autostart entry and its mark, a left click, "Esci"; and the first start's question.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attendiFase, avviaApp, avviaPronto, finche, finestreVisibili, nuovaCasa, programma, TITOLO, x11 } from './ambiente.mjs';

const script = fileURLToPath(new URL('./sni.py', import.meta.url));
const sni = (...a) => {
  const r = spawnSync('/usr/bin/python3', [script, ...a], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr || r.stdout);
  return r.stdout.trim();
};
const menu = () => JSON.parse(sni('menu'));
const spunta = () => menu().find((v) => v.testo === "Avvia all'accensione")?.spunta;
const voceAvvio = (casa) => join(casa, '.config/autostart/eu.orvena.chat.desktop');

test('the tray menu: entries in order, autostart toggled with its real mark, a left click shows the window, "Esci" ends with 0', async () => {
  const osservatore = await avviaPronto('/usr/bin/python3', [script, 'osservatore']);
  const app = await avviaApp();
  try {
    await attendiFase(app.pagina, 'fuori');
    await finche(() => {
      try {
        return menu().length > 0;
      } catch {
        return false;
      }
    }, 15000);
    assert.deepEqual(menu().map(({ testo, tipo, spunta: s }) => [tipo === 'separator' ? '—' : testo, s]), [
      ['Apri Orvena Chat', null],
      ["Avvia all'accensione", 0],
      ['Cerca aggiornamenti', null],
      ['—', null],
      ['Esci', null],
    ]);

    sni('clicca', "Avvia all'accensione");
    await finche(() => existsSync(voceAvvio(app.casa)) && spunta() === 1);
    assert.match(readFileSync(voceAvvio(app.casa), 'utf8'), new RegExp(`^Exec="${programma}" --nascosta$`, 'm'));
    sni('clicca', "Avvia all'accensione");
    await finche(() => !existsSync(voceAvvio(app.casa)) && spunta() === 0);

    // An entry that cannot be written (a folder in its place): the mark stays on the truth.
    mkdirSync(voceAvvio(app.casa), { recursive: true });
    sni('clicca', "Avvia all'accensione");
    await finche(() => app.errori().includes('Modifica dell’avvio automatico: '));
    assert.equal(spunta(), 0);
    rmSync(voceAvvio(app.casa), { recursive: true });

    // Closed, the window hides; the icon brings it back.
    // (asked again while it shows: a close sent while the window is busy can be missed)
    await finche(() => x11('chiudi', TITOLO) === '0' || finestreVisibili() === 0);
    await finche(() => finestreVisibili() === 0);
    sni('attiva');
    await finche(() => finestreVisibili() === 1);

    sni('clicca', 'Esci');
    assert.equal(await app.uscita, 0);
  } finally {
    await app.chiudi();
    osservatore.kill();
  }
});

test('the first start asks whether to start at log-on; the answer is kept and not asked again', async () => {
  for (const [tasti, acceso] of [['alt+a', true], ['Escape', false]]) {
    const casa = nuovaCasa();
    rmSync(join(casa, '.config/eu.orvena.chat/avvio-impostato'));
    let app = await avviaApp({ casa });
    try {
      await finche(() => x11('tasti', 'Avvio di Orvena Chat', tasti) === '1', 20000);
      await finche(() => existsSync(join(casa, '.config/eu.orvena.chat/avvio-impostato')));
      assert.equal(existsSync(voceAvvio(casa)), acceso, tasti);
      await app.chiudi();
      app = await avviaApp({ casa });
      await attendiFase(app.pagina, 'fuori');
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal(x11('visibili', 'Avvio di Orvena Chat'), '0', 'asked once');
    } finally {
      await app.chiudi();
    }
  }
});
