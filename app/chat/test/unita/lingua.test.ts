/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { impostaLingua, t, tNucleo } from '../../src/lingua/lingua';

test('translation of interface texts and core texts', () => {
  impostaLingua('it');
  assert.equal(t('Il file {0} non corrisponde all\'impronta pubblicata: la pagina non parte.', 'a.js'),
    "Il file a.js non corrisponde all'impronta pubblicata: la pagina non parte.");
  assert.equal(tNucleo('Nuovo messaggio'), 'Nuovo messaggio');
  impostaLingua('en');
  assert.equal(t('Il file {0} non corrisponde all\'impronta pubblicata: la pagina non parte.'),
    'The file  does not match the published fingerprint: the page will not start.');
  assert.equal(t('testo senza traduzione {1}', 'a', 'b'), 'testo senza traduzione b');
  assert.equal(tNucleo('Nuovo messaggio'), 'New message');
  assert.equal(tNucleo('testo del nucleo sconosciuto'), 'testo del nucleo sconosciuto');
  impostaLingua('it');
});
