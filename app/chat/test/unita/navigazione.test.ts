/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apriPannello, cambiaScheda, cerca, chiudiChat, chiudiPannello, indietro, INIZIO } from '../../src/shell/navigazione';

const archiviate = { tipo: 'archiviate' as const };
const chatA = { tipo: 'chat' as const, id: 'a' };

test('a conversation opened from a folder returns to it; other panels forget it', () => {
  let n = apriPannello(INIZIO, archiviate);
  n = apriPannello(n, chatA);
  assert.deepEqual(n.cartella, archiviate);
  assert.deepEqual(chiudiPannello(n).pannello, archiviate);
  // Moving to another conversation keeps the folder to return to.
  assert.deepEqual(chiudiPannello(apriPannello(n, { tipo: 'chat', id: 'b' })).pannello, archiviate);
  // Any other panel forgets it.
  const altro = apriPannello(n, { tipo: 'privacy' });
  assert.equal(altro.cartella, null);
  assert.equal(chiudiPannello(apriPannello(apriPannello(INIZIO, chatA), { tipo: 'chat', id: 'b' })).pannello, null);
  // Deleting a chat closes it only if it is the one shown.
  assert.deepEqual(chiudiChat(n, 'b'), n);
  assert.deepEqual(chiudiChat(n, 'a').pannello, archiviate);
});

test('tabs, Escape and Ctrl+K', () => {
  const suProfilo = cambiaScheda(apriPannello(INIZIO, { tipo: 'backup' }), 'profilo');
  assert.deepEqual(suProfilo, { scheda: 'profilo', pannello: null, cartella: null });
  const conChat = cambiaScheda(apriPannello(INIZIO, chatA), 'storie');
  assert.deepEqual(conChat.pannello, chatA, 'a conversation stays open under another tab');

  assert.deepEqual(indietro(suProfilo), { scheda: 'chat', pannello: null, cartella: null });
  assert.equal(indietro(apriPannello(INIZIO, chatA)).pannello, null);
  assert.equal(indietro(apriPannello(INIZIO, { tipo: 'spazio' })).pannello, null);
  assert.deepEqual(indietro(conChat), { ...conChat, scheda: 'chat' });
  assert.deepEqual(indietro(INIZIO), INIZIO);

  assert.deepEqual(cerca(apriPannello(INIZIO, chatA), 1200).pannello, chatA);
  assert.equal(cerca(apriPannello(INIZIO, chatA), 600).pannello, null);
  assert.deepEqual(cerca({ ...INIZIO, scheda: 'profilo', pannello: { tipo: 'privacy' } }, 1200), INIZIO);
});
