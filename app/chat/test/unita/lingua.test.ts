/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { impostaLingua, t, tNucleo } from '../../src/lingua/lingua';
import { MODELLI_INGLESE } from '../../src/lingua/inglese';

test('translation of interface texts', () => {
  impostaLingua('it');
  assert.equal(t('Il file {0} non corrisponde all\'impronta pubblicata: la pagina non parte.', 'a.js'),
    "Il file a.js non corrisponde all'impronta pubblicata: la pagina non parte.");
  impostaLingua('en');
  assert.equal(t('Il file {0} non corrisponde all\'impronta pubblicata: la pagina non parte.'),
    'The file  does not match the published fingerprint: the page will not start.');
  assert.equal(t('testo senza traduzione {1}', 'a', 'b'), 'testo senza traduzione b');
  impostaLingua('it');
});

// Core text in, English out.
const CASI_NUCLEO: [string, string][] = [
  ['Nuovo messaggio', 'New message'],                                  // exact hit
  ['testo del nucleo sconosciuto', 'testo del nucleo sconosciuto'],    // nothing matches
  ['Ada è uscito dal gruppo.', 'Ada left the group.'],
  ['Sei uscito dal gruppo.', 'You left the group.'],                   // exact beats the pattern
  ['Anteprima non disponibile: il sito non ha risposto in tempo', 'Preview not available: the site did not answer in time'],
  ['Anteprima non disponibile: Host example.invalid not found', 'Preview not available: Host example.invalid not found'],
  ['Ada è uscito dal gruppo. Poi altro', 'Ada è uscito dal gruppo. Poi altro'], // anchored at the end
  ['Ada chiede di entrare nel gruppo', 'Ada is asking to join the group'],
  ['Ada è entrato con il link d\'invito.', 'Ada joined using the invite link.'],
  ['Ada ha attivato i messaggi a tempo: 1 giorno.', 'Ada turned on disappearing messages: 1 day.'],
  ['Hai attivato i messaggi a tempo: 3 ore.', 'You turned on disappearing messages: 3 hours.'],
  ['Ada ha attivato la modalità lenta: un messaggio ogni 1 minuto.', 'Ada turned on slow mode: one message every 1 minute.'],
  ['Modalità lenta: puoi scrivere di nuovo tra 12 s.', 'Slow mode: you can write again in 12 s.'],
  ['Ada ha cambiato il nome del gruppo in «Gita\nal mare».', 'Ada renamed the group to “Gita\nal mare”.'], // . spans lines
  ['Ada ora è amministratore.', 'Ada is now an admin.'],
  ['Ada è ora amministratore.', 'Ada is now an admin.'],
  ['Ha reagito con 😂', 'Reacted with 😂'],
  ['🎤 Messaggio vocale (0:07)', '🎤 Voice message (0:07)'],
  ['📹 Videomessaggio', '📹 Video message'],
  ['Diretta terminata', 'Live stream ended'],
  ['Dispositivo scollegato: Portatile.', 'Device unlinked: Portatile.'],
  ['Il codice di sicurezza di Ada è cambiato (nuovo telefono o reinstallazione).',
    'The security code of Ada changed (new phone or reinstall).'],
  ['Ada ha impostato: tutti possono scrivere.', 'Ada set: everyone can write.'],
  ['Ada.B ha fissato un messaggio.', 'Ada.B pinned a message.'],
  ['AdaXha fissato un messaggio.', 'AdaXha fissato un messaggio.'],     // the space is literal
];

test('core texts: exact, pattern rows, unit words; Italian passes through', () => {
  impostaLingua('it');
  for (const [it] of CASI_NUCLEO) assert.equal(tNucleo(it), it);
  impostaLingua('en');
  for (const [it, en] of CASI_NUCLEO) assert.equal(tNucleo(it), en, it);
  impostaLingua('it');
});

test('every pattern row is a valid expression whose full stops are literal', () => {
  assert.equal(MODELLI_INGLESE.length, 43);
  for (const [modello, sostituto] of MODELLI_INGLESE) {
    new RegExp(modello, 's');
    assert.doesNotMatch(modello, /(^|[^\\.(])\.(?![+*])/, modello);
    const gruppi = (modello.match(/\((?!\?)/g) ?? []).length - (modello.match(/\\\(/g) ?? []).length;
    for (const n of sostituto.match(/\$(\d)/g) ?? []) assert.ok(Number(n.slice(1)) <= gruppi, modello);
  }
});
