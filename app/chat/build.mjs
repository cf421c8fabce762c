// Builds the page into www-desktop: the core files (worker, loader, module, media
// encryption worker) first, their SHA-256 table injected into the page script, then the
// page with integrity hashes in index.html, and the published fingerprint list.
// Run: node build.mjs [--prova]   (--prova also builds the test page into build/pagina/prova)
// The core module comes from ORVENA_NUCLEO_WEB (default: build/wasm/core/web).
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { disegnaIcona } from './strumenti/icona.mjs';
import { NOMI_SUONI, sintetizzaSuono } from './strumenti/suoni.mjs';

const qui = dirname(fileURLToPath(import.meta.url));
const radice = join(qui, '..', '..');
const uscita = join(qui, 'www-desktop');
const nucleoWeb = process.env.ORVENA_NUCLEO_WEB ?? join(radice, 'build', 'wasm', 'core', 'web');
const versione = JSON.parse(readFileSync(join(qui, 'package.json'), 'utf8')).version;

const sha256 = (dati) => createHash('sha256').update(dati).digest('hex');
const integrita = (dati) => `sha384-${createHash('sha384').update(dati).digest('base64')}`;
const leggi = (nome) => readFileSync(join(uscita, nome));

const comune = { bundle: true, format: 'esm', target: ['chrome102'], minify: true, legalComments: 'none', logLevel: 'warning' };

rmSync(uscita, { recursive: true, force: true });
mkdirSync(uscita, { recursive: true });

// Core files, exactly as they will be fingerprinted.
copyFileSync(join(nucleoWeb, 'nucleo.js'), join(uscita, 'orvena_cifra.js'));
copyFileSync(join(nucleoWeb, 'nucleo.wasm'), join(uscita, 'orvena_cifra_bg.wasm'));
// The media encryption worker exactly as the pinned livekit-client package ships it.
copyFileSync(join(qui, 'node_modules', 'livekit-client', 'dist', 'livekit-client.e2ee.worker.mjs'), join(uscita, 'lk-e2ee.js'));
await build({ ...comune, entryPoints: [join(qui, 'src', 'lavoratore', 'lavoratore.ts')], outfile: join(uscita, 'lavoratore.js') });

const FILE_NUCLEO = ['lavoratore.js', 'orvena_cifra.js', 'orvena_cifra_bg.wasm', 'lk-e2ee.js'];
const impronte = Object.fromEntries(FILE_NUCLEO.map((nome) => [nome, sha256(leggi(nome))]));
const definizioni = { __IMPRONTE__: JSON.stringify(impronte) };

await build({ ...comune, entryPoints: [join(qui, 'src', 'app.tsx')], outfile: join(uscita, 'app.js'), define: definizioni });
// The style sheet with its fonts: esbuild writes them to img/ under content-hashed names.
await build({
  ...comune,
  entryPoints: [join(qui, 'src', 'app.css')],
  outfile: join(uscita, 'app.css'),
  loader: { '.woff2': 'file' },
  assetNames: 'img/[name]-[hash]',
});
writeFileSync(join(uscita, 'icona.png'), disegnaIcona());
mkdirSync(join(uscita, 'suoni'), { recursive: true });
for (const nome of NOMI_SUONI) writeFileSync(join(uscita, 'suoni', `${nome}.wav`), sintetizzaSuono(nome));

// index.html names the chat server as __ORVENA_SERVER__, the meeting and social servers as
// __ORVENA_RIUNIONI__ and __ORVENA_SOCIAL__ (its security policy and meta elements):
// whoever serves the page puts the configured origins there (nothing for one not set).
const html = readFileSync(join(qui, 'src', 'index.html'), 'utf8')
  .replace('%APP_CSS%', integrita(leggi('app.css')))
  .replace('%APP_JS%', integrita(leggi('app.js')));
writeFileSync(join(uscita, 'index.html'), html);

const pubblicati = [...FILE_NUCLEO, 'index.html', 'app.js', 'app.css', 'icona.png'];
writeFileSync(
  join(uscita, 'impronte.json'),
  `${JSON.stringify({ versione, file: Object.fromEntries(pubblicati.map((n) => [n, sha256(leggi(n))])) }, null, 2)}\n`,
);

if (process.argv.includes('--prova')) {
  // The test page: the same bridge with the same table, reachable from the test driver.
  const prova = join(radice, 'build', 'pagina', 'prova');
  rmSync(prova, { recursive: true, force: true });
  await build({
    ...comune,
    minify: false,
    entryPoints: [join(qui, 'test', 'browser', 'pagina', 'prova.ts'), join(qui, 'test', 'browser', 'pagina', 'misura.ts')],
    outdir: prova,
    define: definizioni,
  });
  for (const nome of ['prova.html', 'misura.html']) copyFileSync(join(qui, 'test', 'browser', 'pagina', nome), join(prova, nome));
}
console.log(`pagina: ${uscita}`);
