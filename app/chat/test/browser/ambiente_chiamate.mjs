// What the call tests share: the reference chat server wired to the local meeting server,
// Chromium with fake microphone and camera, one person's desktop page over their archive,
// and the call layer's own lines in the page's diagnostic log.
import { after, before } from 'node:test';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { avviaChromium, avviaOrvenaServer, fase, nuovaPagina, nuovoContesto, radice, seminaArchivio, servitoreStatico } from './ambiente.mjs';
import { fileArchivio } from '../../../../cli/test/telefono.mjs';
import { righeChiamata, statistiche } from './registro_chiamata.mjs';
import { avviaServer as avviaRiunioni, CHIAVE, SEGRETO } from '../../../../riunioni/test/ambiente.mjs';

const MEDIA = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection', '--autoplay-policy=no-user-gesture-required'];
export const schermate = join(radice, 'build', 'schermate');

// Registers the test file's before and after hooks; the returned object fills in before.
export function ambienteChiamate() {
  const amb = {};
  before(async () => {
    amb.riunioni = await avviaRiunioni({ prova: false });
    amb.statico = await servitoreStatico();
    process.env.ORVENA_RIUNIONI_SEGRETO = SEGRETO;
    amb.server = await avviaOrvenaServer(amb.statico.origine, ['--riunioni', amb.riunioni.url, '--riunioni-chiave', CHIAVE]);
    amb.statico.chat.origine = amb.server.origine;
    amb.statico.chat.riunioni = amb.riunioni.url;
    amb.browser = await avviaChromium(MEDIA);
  });
  after(async () => {
    await amb.browser?.close();
    await amb.server?.chiudi();
    await amb.statico?.chiudi();
    await amb.riunioni?.chiudi();
  });
  return amb;
}

// One person's desktop page over a copy of their command-line archive.
export async function desktop(amb, cartella) {
  const chiave = randomBytes(32).toString('base64');
  const contesto = await nuovoContesto(amb.browser);
  const nuova = () => nuovaPagina(contesto, { ospite: async (c) => (c === 'chiave_archivio' ? chiave : null) });
  await seminaArchivio(nuova, amb.statico.origine, chiave, fileArchivio(cartella));
  const pagina = await nuova();
  await pagina.setViewportSize({ width: 1000, height: 760 });
  await pagina.goto(`${amb.statico.origine}/index.html`);
  await fase(pagina, 'pronta');
  return { pagina, contesto };
}

export async function attendi(prova, cosa, entro = 30_000) {
  const fine = Date.now() + entro;
  let ultimo;
  while (Date.now() < fine) {
    ultimo = await prova();
    if (ultimo) return ultimo;
    await new Promise((ok) => setTimeout(ok, 300));
  }
  throw new Error(`${cosa}: non avvenuto (ultimo ${JSON.stringify(ultimo)})`);
}

// Decoded audio that was not concealment, and no decryption errors.
export async function sente(pagina, chi) {
  const s = await attendi(async () => {
    const v = await statistiche(pagina);
    return v && v.udibili > 48_000 ? v : null;
  }, `audio decodificato da ${chi}`);
  if (s.errori !== 0) throw new Error(`${chi}: ${s.errori} errori di cifratura`);
  return s;
}

export const schermo = (pagina, fase) => pagina.waitForSelector(`.schermo-chiamata[data-fase="${fase}"]`, { timeout: 30_000 });

// What the call layers logged: the way to see where a call stopped.
export async function mostraRegistri(persone) {
  for (const [chi, p] of persone) {
    const righe = await righeChiamata(p).catch(() => []);
    console.error(`--- registro di ${chi}\n${righe.slice(-40).join('\n')}`);
  }
}

export { righeChiamata, statistiche };
