// The program as the Debian package installed it (desktop/test/pacchetto.sh runs this with
// ORVENA_CHAT_BIN=/usr/bin/orvena-chat): it starts, shows its window with the page and the
// core open, finds its icon and entry in the system's folders, and leaves the menu entry
// to the system's file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { attendiFase, avviaApp, finche, finestreVisibili, programma } from '../finestra/ambiente.mjs';

test('the installed program starts and shows its window', async () => {
  assert.equal(programma, '/usr/bin/orvena-chat');
  for (const f of ['applications/eu.orvena.chat.desktop', 'icons/hicolor/256x256/apps/eu.orvena.chat.png', 'polkit-1/actions/eu.orvena.chat.policy'])
    assert.ok(existsSync(join('/usr/share', f)), f);
  const app = await avviaApp();
  try {
    await attendiFase(app.pagina, 'fuori', 60000);
    await finche(() => finestreVisibili() === 1, 10000);
    assert.equal(existsSync(join(app.casa, '.local/share/applications/eu.orvena.chat.desktop')), false);
  } finally {
    await app.chiudi();
  }
});
