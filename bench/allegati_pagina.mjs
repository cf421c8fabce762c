// Attachments from the real page (headless Chromium, the WebAssembly core in its worker):
// a 25 MiB file from the page to the local server (time, and the peak memory the page's
// process reached above where it stood, the worker included), and the worker's start with
// 100 stored attachments of 5 MiB against an empty one.
// Run after `node app/chat/build.mjs --prova` and the native build: node bench/allegati_pagina.mjs
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { avviaChromium, apriProva, nuovaPagina, servitoreStatico } from '../app/chat/test/browser/ambiente.mjs';
import { avviaOrvenaServer } from '../server/test/processo_server.mjs';
import { fileArchivio, nucleo, registraTelefono } from '../cli/test/telefono.mjs';

const chiave = randomBytes(32).toString('base64');
const cartella = mkdtempSync(join(tmpdir(), 'orvena-bench-allegati-'));
const statico = await servitoreStatico();
const server = await avviaOrvenaServer(statico.origine);
const browser = await avviaChromium();

// The renderer processes of this browser: the page and its worker live in one of them.
function renderer() {
  const pid = [];
  for (const d of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8');
      if (cmd.includes('--type=renderer') && cmd.includes('chromium')) pid.push(Number(d));
    } catch {
      // gone meanwhile
    }
  }
  return pid;
}
const memoria = (pid, campo) => Number(/(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((r) => r.startsWith(campo)))[1]) / 1024;

async function pagina(contesto) {
  const p = await nuovaPagina(contesto, { ospite: async (c) => (c === 'chiave_archivio' ? chiave : null) });
  await apriProva(p, statico.origine);
  return p;
}
const apri = async (p) => {
  const t0 = Date.now();
  await p.evaluate((s) => window.prova.ponte.chatWeb.apri({ server: s }), server.origine);
  return Date.now() - t0;
};

try {
  const ada = join(cartella, 'ada'), bruno = join(cartella, 'bruno');
  registraTelefono(ada, server, { numero: '+393331119001', nome: 'Ada' });
  registraTelefono(bruno, server, { numero: '+393331119002', nome: 'Bruno' });
  const idBruno = nucleo(bruno, server.origine, 'chiama', 'stato', '[]').id;
  nucleo(ada, server.origine, 'chiama', 'apri_chat', JSON.stringify([idBruno, 'Bruno']));

  const contesto = await browser.newContext({ locale: 'it-IT' });
  let p = await pagina(contesto);
  await apri(p);
  await p.evaluate(([k, f]) => window.prova.strumenti.seminaBase64(k, f), [chiave, fileArchivio(ada)]);
  await p.close();

  p = await pagina(contesto);
  await apri(p);
  const invii = [];
  for (let i = 0; i < 3; i++) {
    const prima = new Set(renderer());
    for (const pid of prima) writeFileSync(`/proc/${pid}/clear_refs`, '5');  // the peak starts again from here
    const base = Math.max(...[...prima].map((pid) => memoria(pid, 'VmRSS:')));
    const ms = await p.evaluate(async (chat) => {
      const n = 25 * 1024 * 1024;
      const dati = new Uint8Array(n);
      for (let j = 0; j < n; j += 65536) crypto.getRandomValues(dati.subarray(j, Math.min(n, j + 65536)));
      const t0 = performance.now();
      const r = await window.prova.ponte.apiGruppi.allegato(chat, 'file', 'banco.bin', 'application/octet-stream', dati);
      if (r.stato !== 1) throw new Error(JSON.stringify(r));
      return performance.now() - t0;
    }, idBruno);
    const picco = Math.max(...[...prima].map((pid) => memoria(pid, 'VmHWM:')));
    invii.push({ ms, sopra: picco - base });
  }
  await p.close();

  // Start-up: empty archive of attachments, then 100 of 5 MiB in storage.
  const avvii = async () => {
    const t = [];
    for (let i = 0; i < 3; i++) {
      const q = await pagina(contesto);
      t.push(await apri(q));
      await q.close();
    }
    return t.sort((a, b) => a - b)[1];
  };
  const senza = await avvii();
  const s = await pagina(contesto);
  await apri(s);
  await s.evaluate(([k]) => window.prova.strumenti.seminaAllegati(k, 100, 5 * 1024 * 1024), [chiave]);
  await s.close();
  const con = await avvii();

  const mediana = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  console.log('attachments from the page (headless Chromium, WebAssembly core), medians of 3');
  console.log(`  25 MiB from the page to the server:     ${Math.round(mediana(invii.map((x) => x.ms)))} ms`);
  console.log(`  page process peak above its level:      ${Math.round(mediana(invii.map((x) => x.sopra)))} MiB`);
  console.log(`  worker start, no stored attachments:    ${senza} ms`);
  console.log(`  worker start, 100 x 5 MiB stored:       ${con} ms`);
} finally {
  await browser.close();
  await server.chiudi();
  await statico.chiudi();
  rmSync(cartella, { recursive: true, force: true });
}
