// The panels that start a conversation, on the test page with the real WebAssembly core
// against orvena-server: a person found by user name, a group from the member picker
// (with someone whose privacy keeps them out), a community, and the errors they show.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ambienteProva, apriProva, nuovaPagina, nuovoContesto } from './ambiente.mjs';
import { fileArchivio, nucleo, registraTelefono } from '../../../../cli/test/telefono.mjs';

const amb = ambienteProva({ conServer: true });
const chiave = randomBytes(32).toString('base64');
const cartella = mkdtempSync(join(tmpdir(), 'orvena-nuove-'));
after(() => rmSync(cartella, { recursive: true, force: true }));

// Numbers of this file only: codes per number are few.
const BRUNO = { numero: '+393335550002', nome: 'Bruno', nomeUtente: 'bruno_nuove' };
const CARLA = { numero: '+393335550003', nome: 'Carla' };
const persone = {};

// As registraTelefono, with a user name chosen at sign-up.
function registraConNome(dir, server, { numero, nome, nomeUtente }) {
  const t = (...a) => nucleo(dir, server.origine, ...a);
  const { sfida, bit } = t('tipizzato', 'prepara_verifica', '[]');
  const richiesta = t('tipizzato', 'richiedi_codice', JSON.stringify([numero, sfida, bit, null]));
  if (richiesta.errore) throw new Error(`richiedi_codice: ${richiesta.errore}`);
  const righe = readFileSync(server.fileSms, 'utf8').trim().split('\n').filter((r) => r.startsWith(`${numero} `));
  const codice = righe.at(-1).split(' ')[1];
  const conferma = t('tipizzato', 'conferma_codice', JSON.stringify([numero, codice, '246810', nomeUtente, nome]));
  if (!conferma.ok) throw new Error(`conferma_codice: ${JSON.stringify(conferma)}`);
  return conferma;
}

const telefono = (chi, metodo, ...a) => nucleo(join(cartella, chi), amb.server.origine, 'chiama', metodo, JSON.stringify(a));

// The two other people, registered once on the file's server when the first test needs them.
function registraAltri() {
  if (persone.bruno) return;
  persone.bruno = registraConNome(join(cartella, 'bruno'), amb.server, BRUNO).id;
  persone.carla = registraTelefono(join(cartella, 'carla'), amb.server, CARLA).id;
  assert.ok(persone.bruno && persone.carla);
}

// A desktop user of its own for each test: the phone registered here, its archive put
// into the page's store under the host's key, then the core opened on it.
async function desktop(numero, prepara = () => {}) {
  registraAltri();
  const chi = `desktop${numero.slice(-2)}`;
  registraTelefono(join(cartella, chi), amb.server, { numero, nome: 'Ada' });
  prepara(chi);
  const contesto = await nuovoContesto(amb.browser);
  const apri = async () => {
    const pagina = await nuovaPagina(contesto, {
      ospite: async (comando) => {
        if (comando === 'chiave_archivio') return chiave;
        throw new Error(`comando sconosciuto: ${comando}`);
      },
    });
    await apriProva(pagina, amb.statico.origine);
    await pagina.evaluate((s) => window.prova.ponte.chatWeb.apri({ server: s }), amb.server.origine);
    return pagina;
  };
  const semina = await apri();
  await semina.evaluate(([k, f]) => window.prova.strumenti.seminaBase64(k, f), [chiave, fileArchivio(join(cartella, chi))]);
  await semina.close();
  const pagina = await apri();
  return { contesto, pagina };
}

const monta = (pagina, tipo) => pagina.evaluate((t) => window.prova.montaNuove(t), tipo);
const eventi = (pagina) => pagina.evaluate(() => structuredClone(window.prova.eventiNuove));
const elenco = (pagina) => pagina.evaluate(() => window.prova.ponte.api.elenco());
// The error texts on the panel, and its toggle rows as [name, aria-checked].
const errori = (pagina) => pagina.$$eval('#nuove .errore-riga', (l) => l.map((e) => e.textContent));
const scelte = (pagina) =>
  pagina.$$eval('#nuove [role="checkbox"]', (l) => l.map((b) => [b.querySelector('.nome').textContent, b.getAttribute('aria-checked')]));

test('new chat: a person by user name opens the chat; lookups that fail say why under the field', async () => {
  const { contesto, pagina } = await desktop('+393335550011');
  await monta(pagina, 'chat');
  assert.equal(await pagina.innerText('#nuove h1'), 'Nuova chat');

  // The desktop's address book is empty: the entry says so and nothing is offered to invite.
  await pagina.click('#nuove button:has-text("Dalla rubrica")');
  await pagina.waitForSelector('#nuove [data-rubrica]');
  assert.equal(await pagina.innerText('#nuove [data-rubrica]'), 'Nessuno dei tuoi contatti usa ancora Orvena Chat.');
  assert.equal(await pagina.locator('#nuove .invita-rubrica').count(), 0);

  const campo = pagina.getByLabel('+39 333 123 4567 o @nome');
  const cerca = pagina.locator('#nuove .campo-cerca button');
  await campo.fill('@b');
  assert.equal(await cerca.isDisabled(), true, 'fewer than 3 characters');

  const casi = [
    ['+39 333 555 9999', 'Nessun account con questo nome o numero'],
    ['ciao mondo', 'Scrivi un numero (+39…) o un nome utente'],
  ];
  for (const [scritto, errore] of casi) {
    await campo.fill(scritto);
    await cerca.click();
    await pagina.waitForSelector('#nuove .errore-riga');
    assert.deepEqual(await errori(pagina), [errore], scritto);
    // Under the field, and no card.
    assert.equal(await pagina.$eval('#nuove .errore-riga', (e) => e.previousElementSibling.classList.contains('campo-cerca')), true);
    assert.equal(await pagina.locator('#nuove .scheda-trovato').count(), 0);
  }

  await campo.fill('@Bruno_Nuove');
  await campo.press('Enter');
  await pagina.waitForSelector(`#nuove [data-trovato="${persone.bruno}"]`);
  assert.deepEqual(await errori(pagina), []);
  assert.match(await pagina.innerText('#nuove .scheda-trovato .testo-riga'), /^@bruno_nuove\s+È su Orvena Chat$/);
  await pagina.click('#nuove .scheda-trovato button:has-text("Scrivi")');
  await pagina.waitForFunction(() => window.prova.eventiNuove.length > 0);
  assert.deepEqual(await eventi(pagina), [['apriChat', persone.bruno]]);
  const chat = (await elenco(pagina)).chat.find((c) => c.id === persone.bruno);
  assert.deepEqual([chat?.tipo, chat?.nome, chat?.nomeUtente], ['diretta', '@bruno_nuove', 'bruno_nuove']);

  await pagina.click('#nuove button:has-text("Nuovo gruppo")');
  await pagina.click('#nuove button[aria-label="Indietro"]');
  assert.deepEqual((await eventi(pagina)).slice(1), [['apriGruppo'], ['chiudi']]);
  await contesto.close();
});

test('the address book as a phone host answers it: a tap opens the chat, names stay text, a filter over 12 to invite', async () => {
  const { contesto, pagina } = await desktop('+393335550014');
  // The desktop host has no address book: this stands in for a phone's answer.
  const nonIscritti = Array.from({ length: 14 }, (_, i) => ({ nome: `Zia ${i}`, numero: `+3933355599${String(i).padStart(2, '0')}` }));
  await pagina.evaluate(([bruno, altri]) => {
    window.prova.ponte.chatWeb.rubrica = async () => ({
      r: JSON.stringify({
        trovati: [
          { id: bruno, nome: '<img src=x onerror="window.rotto=1">Bruno', numero: '+393335550002', nomeUtente: 'bruno_nuove' },
          { id: '../salvati', nome: 'Nessuno', numero: '+393330000000' },
        ],
        nonIscritti: altri,
        contatti: 16,
      }),
    });
  }, [persone.bruno, nonIscritti]);
  await monta(pagina, 'chat');
  await pagina.click('#nuove button:has-text("Dalla rubrica")');
  await pagina.waitForSelector('#nuove [data-rubrica]');
  assert.deepEqual(
    await pagina.$$eval('#nuove [data-contatto]', (l) => l.map((b) => [b.dataset.contatto, b.querySelector('.nome').textContent])),
    [[persone.bruno, '<img src=x onerror="window.rotto=1">Bruno']],
  );
  assert.equal(await pagina.locator('#nuove [data-rubrica] img').count(), 0);
  assert.equal(await pagina.textContent('#nuove .invita-rubrica h2'), 'Invita su Orvena Chat');
  // Nothing to open the invitations with here: no controls that lead nowhere.
  assert.equal(await pagina.locator('#nuove .invita-rubrica button').count(), 0);
  assert.equal(await pagina.locator('#nuove .invita-rubrica li').count(), 14);
  await pagina.getByLabel('Cerca un contatto').fill('zia 1');
  assert.deepEqual(await pagina.$$eval('#nuove .invita-rubrica li .nome', (l) => l.map((e) => e.textContent)), ['Zia 1', 'Zia 10', 'Zia 11', 'Zia 12', 'Zia 13']);

  await pagina.click(`#nuove [data-contatto="${persone.bruno}"]`);
  await pagina.waitForFunction(() => window.prova.eventiNuove.length > 0);
  assert.deepEqual(await eventi(pagina), [['apriChat', persone.bruno]]);
  const chat = (await elenco(pagina)).chat.find((c) => c.id === persone.bruno);
  assert.deepEqual([chat?.tipo, chat?.nomeUtente], ['diretta', 'bruno_nuove']);
  assert.equal(await pagina.evaluate(() => window.rotto), undefined);
  await contesto.close();
});

test('new group: two people from the picker make "(3)"; who keeps groups to contacts is invited in private', async () => {
  registraAltri();
  // Carla lets only her contacts add her to groups.
  assert.equal(telefono('carla', 'imposta_privacy', JSON.stringify({ gruppi: 'contatti' })).ok, true);
  const { contesto, pagina } = await desktop('+393335550012');
  await monta(pagina, 'gruppo');
  assert.equal(await pagina.innerText('#nuove h1'), 'Nuovo gruppo');
  const crea = pagina.locator('#nuove [data-azione="crea"]');
  assert.equal(await crea.innerText(), 'Crea il gruppo');
  // No contacts yet: the picker says how to find people.
  await pagina.waitForSelector('#nuove .scelta-membri p.tenue');

  const campo = pagina.getByLabel('Aggiungi con +39… o @nome');
  await campo.fill('+39 333 555 9998');
  await campo.press('Enter');
  await pagina.waitForSelector('#nuove .scelta-membri .errore-riga');
  assert.deepEqual(await errori(pagina), ['Nessun account con questo nome o numero']);
  assert.equal(await campo.inputValue(), '+39 333 555 9998', 'kept to correct it');

  for (const numero of ['+39 333 555 0002', BRUNO.numero, '+393335550012', '3335550003']) {
    await campo.fill(numero);
    await campo.press('Enter');
    await pagina.waitForFunction(() => !document.querySelector('#nuove .scelta-membri input').value);
  }
  assert.deepEqual(await errori(pagina), []);
  // Bruno typed twice is chosen once, the user's own number adds nobody, and a number
  // without its prefix is taken as Italian.
  assert.deepEqual(await scelte(pagina), [[BRUNO.numero, 'true'], [CARLA.numero, 'true']]);
  assert.equal(await crea.innerText(), 'Crea il gruppo (3)');
  assert.equal(await crea.isDisabled(), true, 'no name yet');

  // Untoggled, someone who is not a contact leaves the list; the field brings them back.
  await pagina.click(`#nuove [data-scelta="${persone.carla}"]`);
  assert.deepEqual(await scelte(pagina), [[BRUNO.numero, 'true']]);
  assert.equal(await crea.innerText(), 'Crea il gruppo (2)');
  await campo.fill(CARLA.numero);
  await campo.press('Enter');
  await pagina.waitForSelector(`#nuove [data-scelta="${persone.carla}"]`);
  assert.equal(await crea.innerText(), 'Crea il gruppo (3)');

  await pagina.getByLabel('Nome del gruppo').fill('   ');
  assert.equal(await crea.isDisabled(), true, 'a blank name');
  await pagina.getByLabel('Nome del gruppo').fill('Gita al lago');
  assert.equal(await crea.isDisabled(), false);
  await crea.click();
  await pagina.waitForFunction(() => window.prova.eventiNuove.length > 0);
  const [[evento, id, avviso]] = await eventi(pagina);
  assert.equal(evento, 'creato');
  assert.equal(avviso, `${CARLA.numero} non può essere aggiunto per la sua privacy: gli abbiamo mandato il link d'invito in privato.`);
  const gruppo = (await elenco(pagina)).chat.find((c) => c.id === id);
  assert.deepEqual([gruppo?.tipo, gruppo?.nome], ['gruppo', 'Gita al lago']);

  // Bruno is in it; Carla got the link in a chat with the user.
  telefono('bruno', 'sincronizza', 0);
  assert.ok(telefono('bruno', 'elenco_chat').chat.some((c) => c.id === id && c.nome === 'Gita al lago'));
  telefono('carla', 'sincronizza', 0);
  const carla = telefono('carla', 'elenco_chat').chat;
  assert.ok(!carla.some((c) => c.id === id));
  assert.match(carla.find((c) => c.tipo === 'diretta')?.ultimo?.testo ?? '', /Gita al lago/);
  await contesto.close();
});

test('new community: people for the announcements and an own group to link', async () => {
  const { contesto, pagina } = await desktop('+393335550013', (chi) => {
    // A contact (a one-to-one chat), a group the user created, and a channel, which is not linked.
    assert.equal(nucleo(join(cartella, chi), amb.server.origine, 'chiama', 'apri_chat', JSON.stringify([persone.bruno, 'Bruno'])).id, persone.bruno);
    const g = nucleo(join(cartella, chi), amb.server.origine, 'chiama', 'crea_gruppo', JSON.stringify(['Condominio', JSON.stringify([persone.bruno])]));
    assert.ok(g.id, JSON.stringify(g));
    const c = nucleo(join(cartella, chi), amb.server.origine, 'chiama', 'comando', JSON.stringify(['canale_crea', JSON.stringify({ nome: 'Notizie' })]));
    assert.ok(c.id, JSON.stringify(c));
  });
  await monta(pagina, 'community');
  assert.equal(await pagina.innerText('#nuove h1'), 'Nuova community');
  await pagina.waitForSelector('#nuove [data-sezione="gruppi"] [role="checkbox"]');
  assert.deepEqual(await scelte(pagina), [['Bruno', 'false'], ['Condominio', 'false']]);
  const crea = pagina.locator('#nuove [data-azione="crea"]');
  await pagina.getByLabel('Nome', { exact: true }).fill('Via Roma 5');
  assert.equal(await crea.isDisabled(), true, 'nobody in the announcements yet');
  assert.equal(await pagina.getByLabel('Descrizione').getAttribute('maxlength'), '500');
  await pagina.getByLabel('Descrizione').fill('Il palazzo');
  await pagina.click('#nuove [data-sezione="persone"] [role="checkbox"]');
  await pagina.click('#nuove [data-sezione="gruppi"] [role="checkbox"]');
  assert.deepEqual(await scelte(pagina), [['Bruno', 'true'], ['Condominio', 'true']]);
  await crea.click();
  await pagina.waitForFunction(() => window.prova.eventiNuove.length > 0);
  const [[evento, id]] = await eventi(pagina);
  assert.equal(evento, 'creata');
  const chat = (await elenco(pagina)).chat;
  const community = chat.find((c) => c.id === id);
  assert.deepEqual([community?.nome, community?.info, community?.community], ['Via Roma 5', 'Il palazzo', id.slice(2)]);
  assert.equal(chat.find((c) => c.nome === 'Condominio')?.community, id.slice(2));
  await contesto.close();
});
