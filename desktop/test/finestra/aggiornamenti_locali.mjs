// A local update server with releases signed by the build's own key, the tray's menu
// (sni.py) and the notifications the program shows, for the update tests.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { avviaPronto } from './ambiente.mjs';

const qui = dirname(fileURLToPath(import.meta.url));
const sniScript = join(qui, 'sni.py');
// The build's own signing pair (scripts/build.sh); its public key is in the program.
const chiaveSegreta = join(qui, '../../../build/chiavi/aggiornamenti.key');
export const PIATTAFORMA = 'linux-x86_64';

export const sni = (...a) => {
  const r = spawnSync('/usr/bin/python3', [sniScript, ...a], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr || r.stdout);
  return r.stdout.trim();
};
export const testiMenu = () => {
  try {
    return JSON.parse(sni('menu')).map((v) => v.testo);
  } catch {
    return [];
  }
};

// The release: a program that notes the arguments it was started with, then ends.
export const RILASCIO = Buffer.from('#!/bin/sh\nprintf \'%s\\n\' "$@" > "$(dirname "$0")/riavviata.txt"\n');

// The signature file of `dati` as the release signer makes it, in base64 as the manifest carries it.
function firma(dati, commento) {
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-firma-'));
  writeFileSync(join(cartella, 'f'), dati);
  const r = spawnSync('minisign', ['-S', '-s', chiaveSegreta, '-m', join(cartella, 'f'), '-t', commento], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(r.stderr);
  return readFileSync(join(cartella, 'f.minisig')).toString('base64');
}

export async function serverAggiornamenti() {
  const stato = { manifesto: null, file: RILASCIO, richieste: [] };
  const server = createServer((req, res) => {
    stato.richieste.push(req.url);
    if (req.url === `/updates/chat-desktop/${PIATTAFORMA}.json`) {
      if (!stato.manifesto) return res.writeHead(204).end();
      return res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(stato.manifesto));
    }
    if (req.url === '/rilascio') return res.writeHead(200).end(stato.file);
    res.writeHead(404).end();
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origine = `http://127.0.0.1:${server.address().port}`;
  stato.offri = (versione, commento) => {
    stato.manifesto = { version: versione, pub_date: '2026-12-14T10:00:00Z', platforms: { [PIATTAFORMA]: { url: `${origine}/rilascio`, signature: firma(RILASCIO, commento) } } };
  };
  return { stato, origine, chiudi: () => server.close() };
}

export const impronta = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

export async function conVassoioENotifiche(casa, corpo) {
  const registro = join(casa, 'notifiche.jsonl');
  const osservatore = await avviaPronto('/usr/bin/python3', [sniScript, 'osservatore']);
  const servizio = await avviaPronto(join(qui, '../../../build/desktop/servizio_notifiche'), [registro]);
  const notifiche = () => (existsSync(registro) ? readFileSync(registro, 'utf8').trim().split('\n').map((r) => JSON.parse(r).testo) : []);
  try {
    await corpo(notifiche);
  } finally {
    servizio.kill();
    osservatore.kill();
  }
}
