// Updates against a local update server, chosen from the tray (sni.py): a 204, a signature
// that names an older release than the manifest says, a newer signed release that waits
// for the restart, a downloaded file that its signature does not cover, and the good one,
// which takes the program's place and starts. The program runs from a copy the test owns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { attendiFase, avviaApp, finche, nuovaCasa, programma } from './ambiente.mjs';
import { conVassoioENotifiche, impronta, PIATTAFORMA, RILASCIO, serverAggiornamenti, sni, testiMenu } from './aggiornamenti_locali.mjs';

test('updates from the tray: up to date, a relabelled older release refused, a newer one installed only with a good signature, then restarted', async () => {
  const server = await serverAggiornamenti();
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-programma-'));
  const eseguibile = join(cartella, 'orvena-chat');
  copyFileSync(programma, eseguibile);
  chmodSync(eseguibile, 0o755);
  const originale = impronta(eseguibile);
  const casa = nuovaCasa();
  try {
    await conVassoioENotifiche(casa, async (notifiche) => {
      const app = await avviaApp({ casa, eseguibile, argomenti: ['--aggiornamenti', server.origine] });
      try {
        await attendiFase(app.pagina, 'fuori');
        await finche(() => testiMenu().includes('Cerca aggiornamenti'), 15000);

        sni('clicca', 'Cerca aggiornamenti');
        await finche(() => notifiche().includes('Orvena Chat è aggiornata'));

        // The manifest says 0.99.0, the signature's own release line says 0.18.0.
        server.stato.offri('0.99.0', `orvena-chat 0.18.0 ${PIATTAFORMA}`);
        sni('clicca', 'Cerca aggiornamenti');
        await finche(() => app.errori().includes('Ricerca degli aggiornamenti: la firma è di un altro rilascio (orvena-chat 0.18.0'));
        assert.ok(testiMenu().includes('Cerca aggiornamenti'));
        assert.ok(!server.stato.richieste.includes('/rilascio'));

        server.stato.offri('0.99.0', `orvena-chat 0.99.0 ${PIATTAFORMA}`);
        sni('clicca', 'Cerca aggiornamenti');
        await finche(() => notifiche().includes('Aggiornamento pronto: riavvia Orvena Chat'));
        await finche(() => testiMenu().includes('Riavvia per aggiornare (0.99.0)'));

        // A file its signature does not cover: nothing changes, the update stays pending.
        server.stato.file = Buffer.concat([RILASCIO, Buffer.from('# altro\n')]);
        sni('clicca', 'Riavvia per aggiornare (0.99.0)');
        await finche(() => app.errori().includes('Installazione dell’aggiornamento: la firma non corrisponde al file scaricato'));
        assert.equal(impronta(eseguibile), originale);
        assert.deepEqual(readdirSync(cartella), ['orvena-chat']);
        assert.equal(app.processo.exitCode, null);

        server.stato.file = RILASCIO;
        sni('clicca', 'Riavvia per aggiornare (0.99.0)');
        assert.equal(await app.uscita, 0);
        assert.deepEqual(readFileSync(eseguibile), RILASCIO);
        assert.deepEqual(readFileSync(join(cartella, 'riavviata.txt'), 'utf8').split('\n').slice(0, 2), ['--aggiornamenti', server.origine]);
      } finally {
        await app.chiudi();
      }
    });
  } finally {
    server.chiudi();
  }
});

test('ORVENA_NO_AGGIORNAMENTI=1 turns every check off, the manual one too; any other value does not', async () => {
  const server = await serverAggiornamenti();
  try {
    for (const [valore, controlla] of [['1', false], ['0', true]]) {
      const casa = nuovaCasa();
      await conVassoioENotifiche(casa, async (notifiche) => {
        const app = await avviaApp({ casa, argomenti: ['--aggiornamenti', server.origine], extra: { ORVENA_NO_AGGIORNAMENTI: valore } });
        try {
          await attendiFase(app.pagina, 'fuori');
          await finche(() => testiMenu().includes('Cerca aggiornamenti'), 15000);
          server.stato.richieste.length = 0;
          sni('clicca', 'Cerca aggiornamenti');
          if (controlla) await finche(() => notifiche().includes('Orvena Chat è aggiornata'));
          else await new Promise((r) => setTimeout(r, 2000));
          assert.equal(server.stato.richieste.length, controlla ? 1 : 0, valore);
        } finally {
          await app.chiudi();
        }
      });
    }
  } finally {
    server.chiudi();
  }
});
