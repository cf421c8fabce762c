// A group call of three shipped pages: Ada calls the choir, Bruno and Carla answer. The
// speaker view follows whoever talks, and when the group's admin (Dario, on his phone)
// removes Carla mid-call, the others' key moves on and Carla's core cannot follow it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { nucleo, registraTelefono } from '../../../../cli/test/telefono.mjs';
import { ambienteChiamate, attendi, desktop, mostraRegistri, righeChiamata, schermo, sente, statistiche } from './ambiente_chiamate.mjs';

const amb = ambienteChiamate();

// Four phones; Dario's group holds the other three, who have all synchronised into it.
function coro() {
  const cartella = mkdtempSync(join(tmpdir(), 'orvena-coro-'));
  const o = amb.server.origine;
  const nomi = ['Ada', 'Bruno', 'Carla', 'Dario'];
  const p = {};
  nomi.forEach((nome, i) => {
    const dir = join(cartella, nome.toLowerCase());
    registraTelefono(dir, amb.server, { numero: `+39333779010${i}`, nome });
    p[nome] = { dir, id: nucleo(dir, o, 'chiama', 'stato', '[]').id };
  });
  const chiama = (chi, metodo, ...a) => {
    const r = nucleo(p[chi].dir, o, 'chiama', metodo, JSON.stringify(a));
    assert.equal(r.errore, undefined, `${chi} ${metodo}: ${r.errore}`);
    return r;
  };
  const gruppo = chiama('Dario', 'crea_gruppo', 'Coro', JSON.stringify([p.Ada.id, p.Bruno.id, p.Carla.id])).id;
  for (const chi of ['Ada', 'Bruno', 'Carla']) chiama(chi, 'sincronizza', 0);
  return { p, gruppo, chiama };
}

const principale = (pagina) => pagina.getAttribute('.vista-relatore .tessera.principale', 'data-identita');
const microfono = (pagina) => pagina.click('.controlli-chiamata button[aria-pressed]:is(:text-is("Microfono"), :text-is("Muto"))');

// The key index each call layer last moved to ("chiave nuova, indice N"), or null.
async function ultimoIndice(pagina) {
  const r = (await righeChiamata(pagina)).filter((x) => x.includes('chiave nuova, indice')).at(-1);
  return r ? Number(/indice (\d+)/.exec(r)[1]) : null;
}

const ultimaStatistica = async (pagina) => (await righeChiamata(pagina)).filter((r) => r.includes('chiamata: statistiche:')).at(-1);

// The statistics of the next line the page writes (every 5 s, after two minutes every 20 s).
async function prossime(pagina) {
  const prima = await ultimaStatistica(pagina);
  await attendi(async () => (await ultimaStatistica(pagina)) !== prima, 'una riga di statistiche nuova', 45_000);
  return statistiche(pagina);
}

test('a group call of three: the speaker view follows the one who talks; a member removed mid-call gets no new key', async () => {
  const { p, gruppo, chiama } = coro();
  const A = await desktop(amb, p.Ada.dir);
  const B = await desktop(amb, p.Bruno.dir);
  const C = await desktop(amb, p.Carla.dir);
  const persone = [['Ada', A.pagina], ['Bruno', B.pagina], ['Carla', C.pagina]];
  try {
    await A.pagina.click(`button[data-chat="${gruppo}"]`);
    await A.pagina.click('.testa-chat button.chiama[data-video="false"]');
    for (const X of [B, C]) {
      await schermo(X.pagina, 'arriva');
      await X.pagina.click('.controlli-chiamata .rispondi');
    }
    await Promise.all([A, B, C].map((X) => schermo(X.pagina, 'in_corso')));
    await A.pagina.waitForSelector('.vista-gruppo .strumenti-gruppo button:text-is("Partecipanti (3)")', { timeout: 30_000 });
    for (const [chi, pagina] of persone) await sente(pagina, chi);

    // Only Bruno talks: Ada's main tile is his. Then only Carla: after her 1.5 s, hers.
    await microfono(C.pagina);
    await attendi(async () => (await principale(A.pagina))?.startsWith(`${p.Bruno.id}~`), 'Bruno al centro da Ada');
    await microfono(C.pagina);
    await microfono(B.pagina);
    await attendi(async () => (await principale(A.pagina))?.startsWith(`${p.Carla.id}~`), 'Carla al centro da Ada');
    await microfono(B.pagina);

    // Dario removes Carla. Ada's and Bruno's pages synchronise the change, and their next
    // key refresh moves them to the new epoch's key; Carla's core has no such key.
    const prima = { Bruno: await ultimoIndice(B.pagina), Carla: await ultimoIndice(C.pagina) };
    chiama('Dario', 'rimuovi_membro', gruppo, p.Carla.id);
    const nuovo = await attendi(async () => {
      const [a, b] = [await ultimoIndice(A.pagina), await ultimoIndice(B.pagina)];
      return a !== null && a === b && b !== prima.Bruno ? b : null;
    }, 'la chiave nuova da Ada e Bruno', 60_000);
    // Past the 20 s in which senders keep the previous key, Carla hears nothing she can
    // decrypt, while Bruno still hears Ada without a single error.
    await new Promise((ok) => setTimeout(ok, 25_000));
    const [c1, b1] = await Promise.all([prossime(C.pagina), prossime(B.pagina)]);
    const [c2, b2] = await Promise.all([prossime(C.pagina), prossime(B.pagina)]);
    assert.notEqual(await ultimoIndice(C.pagina), nuovo, 'Carla never holds the new key');
    assert.equal(await ultimoIndice(C.pagina), prima.Carla);
    assert.ok(b2.udibili - b1.udibili > 48_000, `Bruno still hears: ${JSON.stringify([b1, b2])}`);
    assert.equal(b2.errori, 0);
    assert.ok(c2.udibili - c1.udibili < 4_800, `Carla hears nothing decryptable: ${JSON.stringify([c1, c2])}`);
  } catch (e) {
    await mostraRegistri(persone);
    throw e;
  } finally {
    for (const X of [A, B, C]) await X.contesto.close();
  }
});
