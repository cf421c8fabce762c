// A 25 MiB attachment from the page with the real WebAssembly core: handed to the worker
// without Base64 (the page gives its buffer up), read back byte for byte by another core
// after its synchronisation pass, and read again by the page after a reload, when its
// clear copy waits in storage until asked for.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ambienteProva, apriProva, nuovaPagina, nuovoContesto } from './ambiente.mjs';
import { fileArchivio, nucleo, registraTelefono } from '../../../../cli/test/telefono.mjs';

const amb = ambienteProva({ conServer: true });
const chiave = randomBytes(32).toString('base64');
const cartella = mkdtempSync(join(tmpdir(), 'orvena-allegati-'));
after(() => rmSync(cartella, { recursive: true, force: true }));

async function paginaDi(contesto) {
  const pagina = await nuovaPagina(contesto, {
    ospite: async (comando) => {
      if (comando === 'chiave_archivio') return chiave;
      throw new Error(`comando sconosciuto: ${comando}`);
    },
  });
  await apriProva(pagina, amb.statico.origine);
  await pagina.evaluate((s) => window.prova.ponte.chatWeb.apri({ server: s }), amb.server.origine);
  return pagina;
}

const chiamaPagina = (pagina, metodo, a) =>
  pagina.evaluate(([m, x]) => window.prova.ponte.chatWeb.chiama({ metodo: m, a: x }).then((r) => JSON.parse(r.r)), [metodo, a]);

test('25 MiB from the page reach another core byte for byte and come back from storage after a reload', async () => {
  const ada = join(cartella, 'ada'), bruno = join(cartella, 'bruno');
  const o = amb.server.origine;
  registraTelefono(ada, amb.server, { numero: '+393331110001', nome: 'Ada' });
  registraTelefono(bruno, amb.server, { numero: '+393331110002', nome: 'Bruno' });
  const idAda = nucleo(ada, o, 'chiama', 'stato', '[]').id;
  const idBruno = nucleo(bruno, o, 'chiama', 'stato', '[]').id;
  assert.equal(nucleo(ada, o, 'chiama', 'apri_chat', JSON.stringify([idBruno, 'Bruno'])).errore, undefined);

  // The page becomes Ada's device: her archive, stored under the host's key.
  const contesto = await nuovoContesto(amb.browser);
  const semina = await paginaDi(contesto);
  await semina.evaluate(([k, f]) => window.prova.strumenti.seminaBase64(k, f), [chiave, fileArchivio(ada)]);
  await semina.close();
  let pagina = await paginaDi(contesto);

  const inviato = await pagina.evaluate(async (chat) => {
    const n = 25 * 1024 * 1024;
    const dati = new Uint8Array(n);
    for (let i = 0; i < n; i += 65536) crypto.getRandomValues(dati.subarray(i, Math.min(n, i + 65536)));
    const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
    const impronta = hex(await crypto.subtle.digest('SHA-256', dati));
    const t0 = performance.now();
    const r = await window.prova.ponte.apiGruppi.allegato(chat, 'file', 'grande.bin', 'application/octet-stream', dati);
    return { id: r.id, stato: r.stato, impronta, ms: performance.now() - t0, rimasti: dati.byteLength };
  }, idBruno);
  assert.equal(inviato.stato, 1);
  assert.equal(inviato.rimasti, 0, 'the buffer went to the worker, not a copy');
  console.log(`# 25 MiB from the page to the server: ${Math.round(inviato.ms)} ms`);

  const passo = nucleo(bruno, o, 'chiama', 'sincronizza', '[0]');
  assert.equal(passo.nuovi, 1);
  const letto = nucleo(bruno, o, 'chiama', 'leggi_allegato', JSON.stringify([idAda, inviato.id]));
  assert.equal(letto.nome, 'grande.bin');
  assert.equal(createHash('sha256').update(Buffer.from(letto.dati, 'base64')).digest('hex'), inviato.impronta);

  // A new start: the clear copy is named, not loaded, until the read asks for it.
  await pagina.close();
  pagina = await paginaDi(contesto);
  const riletto = await pagina.evaluate(async ([chat, id]) => {
    const r = JSON.parse((await window.prova.ponte.chatWeb.chiama({ metodo: 'leggi_allegato', a: [chat, id] })).r);
    if (r.errore) return r;
    const dati = Uint8Array.from(atob(r.dati), (c) => c.charCodeAt(0));
    const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
    return { impronta: hex(await crypto.subtle.digest('SHA-256', dati)) };
  }, [idBruno, inviato.id]);
  assert.deepEqual(riletto, { impronta: inviato.impronta });
  assert.equal((await chiamaPagina(pagina, 'leggi_allegato', [idBruno, 'ffffffffffffffff'])).errore, 'allegato non trovato');
  await contesto.close();
});
