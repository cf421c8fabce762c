// The shared table of call cases (casi/nucleo.json) against the WebAssembly module,
// through its ES module interface, as the worker uses it.
// Run: ORVENA_NUCLEO_WEB=build/wasm/core/web node --test core/test/web/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const dir = process.env.ORVENA_NUCLEO_WEB;
if (!dir) throw new Error('ORVENA_NUCLEO_WEB must name the folder with nucleo.js and nucleo.wasm');
const wasmBinary = readFileSync(join(dir, 'nucleo.wasm'));
const casi = JSON.parse(readFileSync(new URL('../casi/nucleo.json', import.meta.url), 'utf8'));
const encoder = new TextEncoder();

// Every case gets its own module instance: the file set belongs to the instance.
let instances = 0;
async function freshModule() {
  const url = pathToFileURL(join(dir, 'nucleo.js'));
  url.searchParams.set('istanza', String(++instances));
  const m = await import(url.href);
  await m.default({ module_or_path: wasmBinary });
  return m;
}

const content = (v) => (typeof v === 'string' ? encoder.encode(v) : Buffer.from(v.hex, 'hex'));

function importAll(m, files = {}) {
  for (const [nome, dati] of Object.entries(files)) m.archivio_importa(nome, content(dati));
}

for (const caso of casi) {
  test(caso.caso, async () => {
    const m = await freshModule();
    importAll(m, caso.file);
    const server = caso.server ?? 'http://127.0.0.1:9';
    if (caso.costruzione !== undefined) {
      let thrown;
      try {
        new m.NucleoWeb(server);
      } catch (e) {
        thrown = e;
      }
      assert.equal(thrown, caso.costruzione, 'construction fails with a plain text');
      return;
    }
    const nucleo = new m.NucleoWeb(server);
    for (const passo of caso.passi) {
      if (passo.chiama) {
        assert.deepEqual(JSON.parse(nucleo.chiama(...passo.chiama)), passo.risposta, passo.chiama[0]);
      } else if (passo.comando) {
        const args = JSON.stringify(passo.comando);
        assert.deepEqual(JSON.parse(nucleo.chiama('comando', args)), passo.risposta);
      } else if (passo.importa) {
        importAll(m, passo.importa);
      } else {
        const changed = m.archivio_cambiati();
        assert.equal(changed.length, passo.cambiati.length, JSON.stringify(changed.map(([n]) => n)));
        passo.cambiati.forEach(([nome, atteso], i) => {
          const [name, data] = changed[i];
          assert.equal(name, nome);
          if (atteso === null) assert.equal(data, null, nome);
          else {
            assert.ok(data instanceof Uint8Array, nome);
            if (typeof atteso === 'string') assert.deepEqual(data, content(atteso), nome);
          }
        });
      }
    }
  });
}

test('the module answers large texts and binary files intact', async () => {
  const m = await freshModule();
  const bytes = new Uint8Array(3 * 1024 * 1024).map((_, i) => (i * 31) & 255);
  m.archivio_importa('allegati/grande', bytes);
  m.archivio_importa('stato.bin', encoder.encode(JSON.stringify({ gen: 1, id: 'è€😀', token: 't' })));
  m.archivio_importa('gen', encoder.encode('1'));
  const nucleo = new m.NucleoWeb('http://127.0.0.1:9//');
  assert.equal(JSON.parse(nucleo.chiama('stato', '[]')).id, 'è€😀');
  assert.deepEqual(JSON.parse(nucleo.chiama('cancella_tutto', 'x'.repeat(100000))), { ok: true });
  const changed = new Map(m.archivio_cambiati());
  assert.equal(changed.get('allegati/grande'), null);
  assert.deepEqual(changed.get('gen'), encoder.encode('2'));
});
