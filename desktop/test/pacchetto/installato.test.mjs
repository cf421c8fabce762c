// The program as the Debian package installed it (desktop/test/pacchetto.sh runs this with
// ORVENA_CHAT_BIN=/usr/bin/orvena-chat): it starts, shows its window with the page and the
// core open, finds its icon and entry in the system's folders, leaves the menu entry to
// the system's file, and leaves its updates to the package manager.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { attendiFase, avviaApp, finche, finestreVisibili, nuovaCasa, programma } from '../finestra/ambiente.mjs';
import { conVassoioENotifiche, impronta, PIATTAFORMA, serverAggiornamenti, sni, testiMenu } from '../finestra/aggiornamenti_locali.mjs';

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

test('updates of the installed program are the package manager\'s: a newer release is announced, nothing is replaced', async () => {
  const server = await serverAggiornamenti();
  const prima = impronta(programma);
  const casa = nuovaCasa();
  try {
    await conVassoioENotifiche(casa, async (notifiche) => {
      const app = await avviaApp({ casa, argomenti: ['--aggiornamenti', server.origine] });
      try {
        await attendiFase(app.pagina, 'fuori', 60000);
        await finche(() => testiMenu().includes('Cerca aggiornamenti'), 15000);
        server.stato.offri('0.99.0', `orvena-chat 0.99.0 ${PIATTAFORMA}`);
        sni('clicca', 'Cerca aggiornamenti');
        await finche(() => notifiche().includes('Orvena Chat 0.99.0 è disponibile: aggiornala con il gestore dei pacchetti del sistema.'));
        assert.ok(testiMenu().includes('Cerca aggiornamenti'));
        assert.ok(!server.stato.richieste.includes('/rilascio'));
        assert.equal(impronta(programma), prima);
      } finally {
        await app.chiudi();
      }
    });
  } finally {
    server.chiudi();
  }
});
