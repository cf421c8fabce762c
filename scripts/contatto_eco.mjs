// Development: a contact that answers. It registers an account on the local server (code
// from the development SMS sender) on first use, prints its number and user name, then
// receives for ever and answers every message with a reply that quotes it: "eco: " and the
// text, and an attachment sent back as it came.
// Settings (environment): ORVENA_SERVER (http://127.0.0.1:8470), ORVENA_ECO (its folder),
// ORVENA_SMS (the server's --file-sms file), ORVENA_ECO_NUMERO (+393330000999),
// ORVENA_NUCLEO (build/native/cli/orvena-nucleo).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const radice = join(dirname(fileURLToPath(import.meta.url)), '..');
const dati = process.env.ORVENA_DATI ?? join(process.env.XDG_DATA_HOME ?? join(homedir(), '.local/share'), 'orvena-chat/server.sqlite');
const server = process.env.ORVENA_SERVER ?? 'http://127.0.0.1:8470';
const cartella = process.env.ORVENA_ECO ?? join(dirname(dati), 'eco');
const sms = process.env.ORVENA_SMS ?? join(dirname(dati), 'sms.txt');
const numero = process.env.ORVENA_ECO_NUMERO ?? '+393330000999';
const nucleo = process.env.ORVENA_NUCLEO ?? join(radice, 'build/native/cli/orvena-nucleo');
const risposti = join(cartella, 'risposti.json');  // ids already answered, across restarts

function eco(...argomenti) {
  const uscita = execFileSync(nucleo, ['--archivio', cartella, '--server', server, ...argomenti],
    { encoding: 'utf8', maxBuffer: 128 * 1024 * 1024 });
  return JSON.parse(uscita);
}
const chiama = (metodo, ...a) => eco('chiama', metodo, JSON.stringify(a));
const comando = (nome, d) => eco('comando', nome, JSON.stringify(d));
const tipizzato = (metodo, ...a) => eco('tipizzato', metodo, JSON.stringify(a));

mkdirSync(cartella, { recursive: true });
let stato = chiama('stato');
if (!stato.registrato) {
  const { sfida, bit } = tipizzato('prepara_verifica');
  const richiesta = tipizzato('richiedi_codice', numero, sfida, bit, null);
  if (richiesta.errore) throw new Error(`richiedi_codice: ${richiesta.errore}`);
  const righe = readFileSync(sms, 'utf8').trim().split('\n').filter((r) => r.startsWith(`${numero} `));
  const codice = righe.at(-1).split(' ')[1];
  const fatto = tipizzato('conferma_codice', numero, codice, null, 'eco', 'Eco');
  if (fatto.errore) throw new Error(`conferma_codice: ${fatto.errore}`);
  stato = chiama('stato');
}
console.log(`contatto eco: numero ${stato.numero}, nome utente ${stato.nomeUtente ?? '(nessuno)'}, account ${stato.id}`);

const fatti = new Set(existsSync(risposti) ? JSON.parse(readFileSync(risposti, 'utf8')) : []);
function rispondi(chat, m) {
  if (m.allegato && !m.allegato.grande) {
    const file = chiama('leggi_allegato', chat, m.id);
    if (file.errore) return console.log(`allegato non letto: ${file.errore}`);
    const d = { a: 'allegato', tipo: m.allegato.tipo, nome: file.nome, mime: file.mime, dati: file.dati, cita: m.id,
      didascalia: `eco: ${m.testo ?? ''}`.trim() };
    return console.log(JSON.stringify(chiama('azione', chat, JSON.stringify(d))));
  }
  console.log(JSON.stringify(comando('invia_testo', { chat, testo: `eco: ${m.testo}`, cita: m.id })));
}

for (;;) {
  const passo = chiama('sincronizza', 50);
  if (passo.errore) {
    console.log(`sincronizzazione: ${passo.errore}`);
    if (passo.scollegato) process.exit(1);
    await new Promise((r) => setTimeout(r, 2500));
    continue;
  }
  for (const chat of passo.chat ?? []) {
    const vista = chiama('messaggi', chat, true);
    for (const m of vista.messaggi ?? []) {
      if (m.mio || m.tipo === 'sistema' || m.eliminato || fatti.has(m.id)) continue;
      fatti.add(m.id);
      rispondi(chat, m);
    }
  }
  writeFileSync(risposti, JSON.stringify([...fatti]));
}
