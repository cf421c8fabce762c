// Page tests. `unita`: the page logic under node (TypeScript bundled by esbuild first).
// `browser`: headless Chromium against the built page, the real core and orvena-server.
// Run: node test/esegui.mjs [unita|browser]...   (default: both)
import { build } from 'esbuild';
import { spawnSync } from 'node:child_process';
import { readdirSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const qui = dirname(fileURLToPath(import.meta.url));
const radice = join(qui, '..', '..', '..');
// Inside node_modules so the bundles resolve the packages left outside them (typescript).
const uscitaUnita = join(qui, '..', 'node_modules', '.cache', 'orvena-unita');

async function unita() {
  rmSync(uscitaUnita, { recursive: true, force: true });
  const dir = join(qui, 'unita');
  const prove = readdirSync(dir).filter((f) => f.endsWith('.test.ts'));
  await build({
    entryPoints: prove.map((f) => join(dir, f)),
    outdir: uscitaUnita,
    outExtension: { '.js': '.mjs' },
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    sourcemap: 'inline',
    define: { __IMPRONTE__: '{}' },
    external: ['typescript'],
    logLevel: 'warning',
  });
  return spawnSync(process.execPath, ['--test', '--enable-source-maps', uscitaUnita], { stdio: 'inherit' }).status;
}

function browser() {
  const dir = join(qui, 'browser');
  const prove = readdirSync(dir).filter((f) => f.endsWith('.test.mjs')).map((f) => join(dir, f));
  return spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...prove], { stdio: 'inherit' }).status;
}

const scelte = process.argv.slice(2);
const quali = scelte.length ? scelte : ['unita', 'browser'];
let esito = 0;
for (const q of quali) {
  if (q === 'unita') esito ||= await unita();
  else if (q === 'browser') esito ||= browser();
  else throw new Error(`suite sconosciuta: ${q}`);
}
process.exit(esito);
