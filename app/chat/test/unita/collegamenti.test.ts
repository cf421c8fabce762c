/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nomePerInvito, riconosciLink } from '../../src/shell/collegamenti';

const ORIGINE = 'https://chat.orvena.example';
const HEX = '0123456789abcdef0123456789abcdef';
const car = (n: number) => 'aZ9_-'.repeat(13).slice(0, n);

test('each link form, its bounds and what it yields', () => {
  const server = (chiave: string) => `${ORIGINE}/g/${HEX}#${chiave}`;
  const casi: [string, unknown][] = [
    // Group invitation, in both forms; the server form is what gets sent.
    [server(car(20)), { tipo: 'gruppo', server: server(car(20)), id: HEX, chiave: car(20) }],
    [`divodidira://gruppo/${HEX}#${car(30)}`, { tipo: 'gruppo', server: server(car(30)), id: HEX, chiave: car(30) }],
    [`divodidira://gruppo/${HEX}#${car(19)}`, null],
    [`divodidira://gruppo/${HEX}#${car(31)}`, null],
    [`divodidira://gruppo/${HEX.toUpperCase()}#${car(25)}`, null],
    [`divodidira://gruppo/${HEX.slice(1)}#${car(25)}`, null],
    [`divodidira://gruppo/${HEX}#${car(25)}/`, null],
    [`${server(car(25))}?x=1`, null],
    [`https://altro.example/g/${HEX}#${car(25)}`, null],
    [`x${server(car(25))}`, null],
    // Call link.
    [`divodidira://chiamata/${HEX}#${car(40)}`, { tipo: 'chiamata', id: HEX, chiave: car(40) }],
    [`divodidira://chiamata/${HEX}#${car(64)}`, { tipo: 'chiamata', id: HEX, chiave: car(64) }],
    [`divodidira://chiamata/${HEX}#${car(39)}`, null],
    [`divodidira://chiamata/${HEX}#${car(65)}`, null],
    [`divodidira://chiamata/${HEX.toUpperCase()}#${car(50)}`, null],
    [`divodidira://chiamata/${HEX}#${car(50)} `, null],
    [`divodidira://chiamata/${HEX}#${car(49)}=`, null],
    // Social sign-in.
    [`divodidira://social/accesso?stato=${car(16)}`, { tipo: 'socialAccesso', stato: car(16) }],
    [`divodidira://social/accesso?stato=${car(64)}`, { tipo: 'socialAccesso', stato: car(64) }],
    [`divodidira://social/accesso?stato=${car(15)}`, null],
    [`divodidira://social/accesso?stato=${car(65)}`, null],
    [`divodidira://social/accesso?stato=${car(20)}&x=1`, null],
    [`divodidira://social/accessoXstato=${car(20)}`, null],
    // Social computer code.
    [`divodidira://social/qr?s=${HEX}`, { tipo: 'socialComputer', forma: 'qr', id: HEX }],
    [`divodidira://social/web?s=${HEX}`, { tipo: 'socialComputer', forma: 'web', id: HEX }],
    [`divodidira://social/web?s=${HEX.toUpperCase()}`, null],
    [`divodidira://social/web?s=${HEX}0`, null],
    [`divodidira://social/web?s=${HEX.slice(1)}`, null],
    [`divodidira://social/altro?s=${HEX}`, null],
    // Person invitation: only the prefix counts, the value is decoded.
    ['divodidira://invita/ab', { tipo: 'invito', valore: 'ab' }],
    ['divodidira://invita/a', null],
    ['divodidira://invita/%40ada', { tipo: 'invito', valore: '@ada' }],
    ['divodidira://invita/@ada.b_1', { tipo: 'invito', valore: '@ada.b_1' }],
    ['divodidira://invita/@ada?x=1#y', { tipo: 'invito', valore: '@ada' }],
    ['divodidira://invita/@ada/', { tipo: 'invito', valore: '@ada' }],
    [`divodidira://invita/${'a'.repeat(60)}`, { tipo: 'invito', valore: 'a'.repeat(60) }],
    [`divodidira://invita/${'a'.repeat(61)}`, { tipo: 'invito', valore: 'a'.repeat(60) }],
    ['divodidira://invita/-ada', null],
    // Anything else.
    ['', null],
    ['divodidira://', null],
    ['divodidira://sconosciuto/abc', null],
    [`https://chat.orvena.example/g/`, null],
    ['DIVODIDIRA://invita/ada', null],
  ];
  for (const [link, atteso] of casi) assert.deepEqual(riconosciLink(link, ORIGINE), atteso, link);
});

test('a stray or malformed "%" in an invitation is refused, never thrown', () => {
  // A lone "%" is below the two-character minimum, so it is not an invitation at all.
  const casi: [string, unknown][] = [
    ['%', null],
    ['%%', { tipo: 'invalido' }],
    ['%zz', { tipo: 'invalido' }],
    ['%E2%82', { tipo: 'invalido' }],
    ['ada%', { tipo: 'invalido' }],
    ['%4', { tipo: 'invalido' }],
    // The 60-character cut splits the escape.
    [`${'a'.repeat(58)}%40`, { tipo: 'invalido' }],
  ];
  for (const [valore, atteso] of casi) {
    const link = `divodidira://invita/${valore}`;
    assert.deepEqual(riconosciLink(link, ORIGINE), atteso, link);
  }
  assert.deepEqual(riconosciLink('divodidira://invita/%E2%82%AC1', ORIGINE), { tipo: 'invito', valore: '€1' });
});

test('the server origin: a trailing slash is ignored, an empty one accepts only the app form', () => {
  const chiave = car(25);
  assert.deepEqual(riconosciLink(`${ORIGINE}/g/${HEX}#${chiave}`, `${ORIGINE}/`),
    { tipo: 'gruppo', server: `${ORIGINE}/g/${HEX}#${chiave}`, id: HEX, chiave });
  assert.equal(riconosciLink(`/g/${HEX}#${chiave}`, ''), null);
  assert.equal(riconosciLink(`divodidira://gruppo/${HEX}#${chiave}`, '')?.tipo, 'gruppo');
});

test('the name and user name of the inviter', () => {
  const casi: [string, { nome: string; nomeUtente: string | undefined }][] = [
    ['@ada', { nome: '@ada', nomeUtente: 'ada' }],
    ['@', { nome: '@', nomeUtente: '' }],
    ['K7QX2', { nome: 'Chi ti ha invitato', nomeUtente: undefined }],
    ['ada@x', { nome: 'Chi ti ha invitato', nomeUtente: undefined }],
  ];
  for (const [valore, atteso] of casi) assert.deepEqual(nomePerInvito(valore), atteso, valore);
});
