// The worker with the real WebAssembly core in Chromium: start-up, the encrypted archive
// in IndexedDB, and what survives a reload.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { apriProva, nuovaPagina, nuovoContesto, ambienteProva } from './ambiente.mjs';

const amb = ambienteProva({ conServer: true });

const apri = (pagina) => pagina.evaluate((s) => window.prova.ponte.chatWeb.apri({ server: s }), amb.server.origine);
const chiama = (pagina, metodo, a = []) =>
  pagina.evaluate(([m, x]) => window.prova.ponte.chatWeb.chiama({ metodo: m, a: x }).then((r) => JSON.parse(r.r)), [metodo, a]);
const info = (pagina) => pagina.evaluate(() => window.prova.strumenti.infoDb());

describe('in a browser (no key from outside)', () => {
  test('first start creates both stores and a non-extractable key, and answers stato', async () => {
    const contesto = await nuovoContesto(amb.browser);
    const pagina = await nuovaPagina(contesto);
    await apriProva(pagina, amb.statico.origine);
    const stato = JSON.parse((await apri(pagina)).r);
    assert.equal(stato.registrato, false);
    assert.equal(stato.principale, true);
    const db = await info(pagina);
    assert.deepEqual(db.negozi.sort(), ['archivio', 'chiave']);
    assert.deepEqual(db.chiave, {
      extractable: false,
      algoritmo: { name: 'AES-GCM', length: 256 },
      usi: ['decrypt', 'encrypt'],
    });
    await contesto.close();
  });

  test('a second tab of the same profile gets the single-tab error', async () => {
    const contesto = await nuovoContesto(amb.browser);
    const prima = await nuovaPagina(contesto);
    await apriProva(prima, amb.statico.origine);
    await apri(prima);
    const seconda = await nuovaPagina(contesto);
    await apriProva(seconda, amb.statico.origine);
    assert.deepEqual(JSON.parse((await apri(seconda)).r), {
      errore: "Orvena Chat è già aperta in un'altra scheda di questo browser: usa quella.",
      stato: 409,
    });
    assert.equal(await seconda.evaluate(() => window.__lavoratori), 0);
    await contesto.close();
  });
});

describe('on the desktop (key from the host)', () => {
  const chiave = randomBytes(32).toString('base64');
  const ospite = (risposte) => async (comando) => {
    if (comando in risposte) return risposte[comando];
    throw new Error(`comando sconosciuto: ${comando}`);
  };
  const account = JSON.stringify({ gen: 1, id: 'acc1', token: 't', nome_profilo: 'Ada' });

  async function paginaDesktop(contesto, risposte = { chiave_archivio: chiave }) {
    const pagina = await nuovaPagina(contesto, { ospite: ospite(risposte) });
    await apriProva(pagina, amb.statico.origine);
    return pagina;
  }

  test('only the archive store exists; seeded records come back after a reload; a wipe persists', async () => {
    const contesto = await nuovoContesto(amb.browser);
    let pagina = await paginaDesktop(contesto);
    assert.equal(JSON.parse((await apri(pagina)).r).registrato, false);
    assert.deepEqual((await info(pagina)).negozi, ['archivio']);

    await pagina.evaluate(([k, s]) => window.prova.strumenti.semina(k, { 'stato.bin': s, gen: '1' }), [chiave, account]);
    await pagina.reload();
    await pagina.waitForFunction(() => document.title === 'pronta');
    const stato = JSON.parse((await apri(pagina)).r);
    assert.equal(stato.registrato, true);
    assert.equal(stato.nomeProfilo, 'Ada');

    const wipe = await chiama(pagina, 'cancella_tutto');
    assert.equal(wipe.errore, undefined);
    assert.ok(!(await info(pagina)).nomi.includes('stato.bin'), 'saved before the reply');
    await pagina.reload();
    await pagina.waitForFunction(() => document.title === 'pronta');
    assert.equal(JSON.parse((await apri(pagina)).r).registrato, false);
    await contesto.close();
  });

  test('a flipped byte or a record under another name: the archive is reported unreadable, kept, and emptied only on request', async () => {
    const casi = [
      { caso: 'flipped byte in stato.bin', altera: (s) => s.alteraByte('stato.bin') },
      // As mls.bin the JSON would stop construction; it must not even decrypt there.
      { caso: 'stato.bin copied to mls.bin', altera: (s) => s.copia('stato.bin', 'mls.bin') },
    ];
    for (const c of casi) {
      const contesto = await nuovoContesto(amb.browser);
      let pagina = await paginaDesktop(contesto);
      await apri(pagina);
      await pagina.evaluate(([k, s]) => window.prova.strumenti.semina(k, { 'stato.bin': s, gen: '1' }), [chiave, account]);
      await pagina.evaluate(`(${c.altera})(window.prova.strumenti)`);
      const prima = await pagina.evaluate(() => window.prova.strumenti.infoDb());
      await pagina.reload();
      await pagina.waitForFunction(() => document.title === 'pronta');
      assert.deepEqual(JSON.parse((await apri(pagina)).r), {
        errore: "L'archivio di questo computer non si può leggere.", stato: 0, illeggibili: 1,
      }, c.caso);
      // Nothing was written over it; starting over is the user's explicit choice.
      assert.deepEqual((await pagina.evaluate(() => window.prova.strumenti.infoDb())).nomi, prima.nomi, c.caso);
      await pagina.evaluate(() => window.prova.ponte.chatWeb.svuotaArchivio());
      await pagina.reload();
      await pagina.waitForFunction(() => document.title === 'pronta');
      assert.equal(JSON.parse((await apri(pagina)).r).registrato, false, c.caso);
      await contesto.close();
    }
  });

  test('a key that is not 32 bytes or a failing host: the key error and no worker; a later apri retries', async () => {
    const casi = [
      { caso: '31 bytes', risposte: { chiave_archivio: randomBytes(31).toString('base64') } },
      { caso: '33 bytes', risposte: { chiave_archivio: randomBytes(33).toString('base64') } },
      { caso: 'not base64', risposte: { chiave_archivio: '***' } },
      { caso: 'host error', risposte: {} },
    ];
    for (const c of casi) {
      const contesto = await nuovoContesto(amb.browser);
      const pagina = await paginaDesktop(contesto, c.risposte);
      const r = JSON.parse((await apri(pagina)).r);
      assert.deepEqual([r.errore, r.stato, r.riprova], ["Impossibile recuperare la chiave dell'archivio da questo computer.", 0, true], c.caso);
      assert.equal(await pagina.evaluate(() => window.__lavoratori), 0, c.caso);
      c.risposte.chiave_archivio = chiave;
      assert.equal(JSON.parse((await apri(pagina)).r).registrato, false, `${c.caso}: retried`);
      assert.equal(await pagina.evaluate(() => window.__lavoratori), 1, c.caso);
      await contesto.close();
    }
  });

  test('a large record is stored in pieces: a small change rewrites a few, a reload puts it together, an altered piece makes it unreadable', async () => {
    const chat = Object.fromEntries(Array.from({ length: 12_000 }, (_, i) =>
      [`c${i}`, { id: `c${i}`, tipo: 'diretta', contatto: 'x', nome: `Chat ${i} ${randomBytes(250).toString('hex')}`, gruppi: [] }]));
    const grande = JSON.stringify({ gen: 1, id: 'acc1', token: 't', nome_profilo: 'Ada', chat });
    const contesto = await nuovoContesto(amb.browser);
    const pagina = await paginaDesktop(contesto);
    await apri(pagina);
    await pagina.evaluate(([k, s]) => window.prova.strumenti.semina(k, { 'stato.bin': s, gen: '1' }), [chiave, grande]);
    await pagina.reload();
    await pagina.waitForFunction(() => document.title === 'pronta');
    await apri(pagina);
    const pezzi = async () => new Set((await info(pagina)).nomi.filter((n) => n.startsWith('pezzo:')));
    const silenzia = (id) => chiama(pagina, 'azione', [id, JSON.stringify({ a: 'silenzia', secondi: 3600 })]);

    assert.equal((await silenzia('c1500')).errore, undefined);
    const primi = await pezzi();
    assert.ok(primi.size >= 8, `${primi.size} pieces`);
    assert.equal((await silenzia('c10')).errore, undefined);
    const dopo = await pezzi();
    const nuovi = [...dopo].filter((n) => !primi.has(n));
    assert.ok(nuovi.length >= 1 && nuovi.length <= 3, `${nuovi.length} of ${dopo.size} pieces rewritten`);
    assert.equal([...primi].filter((n) => !dopo.has(n)).length, nuovi.length, 'the replaced pieces are gone');

    await pagina.reload();
    await pagina.waitForFunction(() => document.title === 'pronta');
    assert.equal(JSON.parse((await apri(pagina)).r).nomeProfilo, 'Ada');
    const elenco = await chiama(pagina, 'elenco_chat');
    assert.equal(elenco.chat.length, 12_000);
    assert.deepEqual(elenco.chat.filter((c) => c.silenzio > 0).map((c) => c.id).sort(), ['c10', 'c1500']);

    await pagina.evaluate((n) => window.prova.strumenti.alteraByte(n), nuovi[0]);
    await pagina.reload();
    await pagina.waitForFunction(() => document.title === 'pronta');
    assert.equal(JSON.parse((await apri(pagina)).r).illeggibili, 1);
    await contesto.close();
  });

  test('back-to-back requests: answered in order, each saved before the next starts', async () => {
    const contesto = await nuovoContesto(amb.browser);
    const pagina = await paginaDesktop(contesto);
    await apri(pagina);
    await pagina.evaluate(([k, s]) => window.prova.strumenti.semina(k, { 'stato.bin': s, gen: '1' }), [chiave, account]);
    await pagina.reload();
    await pagina.waitForFunction(() => document.title === 'pronta');
    await apri(pagina);
    // The first call is slow in the core (a large argument text to read), the second quick.
    const { risposte, arrivi } = await pagina.evaluate(() =>
      window.prova.strumenti.chiamaInsieme([
        { metodo: 'cancella_tutto', a: ['x'.repeat(40 * 1024 * 1024)] },
        { metodo: 'stato', a: [] },
      ]),
    );
    assert.deepEqual(arrivi, [0, 1]);
    assert.equal(JSON.parse(risposte[1]).registrato, false, 'the second call saw the first one done');
    await contesto.close();
  });
});
