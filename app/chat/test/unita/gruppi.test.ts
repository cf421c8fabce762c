/// <reference types="node" />
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { impostaLingua } from '../../src/lingua/lingua';
import { creaChiamate } from '../../src/ponte/chiamate';
import { ErroreRisposta } from '../../src/ponte/errore';
import { creaGruppi } from '../../src/ponte/gruppi';

type Chiamata = [string, unknown[]];
// Answers by core method, by "comando <name>", or by host operation; an Error is thrown.
type Copione = Record<string, unknown>;

const OSPITE = [
  'apri', 'rubrica', 'condividi', 'notificaLocale', 'attesta', 'attivaPush', 'schermoProtetto',
  'audioAttivo', 'scegliVideo', 'convertiVideo', 'rete', 'traduci', 'leggiPagina',
];
const CON_R = new Set(['apri', 'rubrica', 'scegliVideo', 'convertiVideo']);

function finto(copione: Copione = {}) {
  const registro: Chiamata[] = [];
  const rispondi = (nome: string, chiave: string, a: unknown[]) => {
    registro.push([nome, a]);
    const v = copione[chiave];
    if (v instanceof Error) throw v;
    return chiave in copione ? v : {};
  };
  const cliente: Record<string, (...a: any[]) => Promise<unknown>> = {
    // A file handed beside the arguments shows as one more argument.
    chiama: async ({ metodo, a = [], file }: { metodo: string; a?: unknown[]; file?: Uint8Array }) => ({
      r: JSON.stringify(rispondi(metodo, metodo === 'comando' ? `comando ${a[0]}` : metodo, file ? [...a, file] : a)),
    }),
  };
  for (const nome of OSPITE)
    cliente[nome] = async (...o: unknown[]) => {
      const v = rispondi(nome, nome, o);
      return CON_R.has(nome) ? { r: JSON.stringify(v) } : v;
    };
  const gruppi = creaGruppi(cliente as any, creaChiamate(cliente as any));
  return { registro, gruppi };
}

function operazione(gruppi: ReturnType<typeof creaGruppi>, nome: string): (...a: unknown[]) => unknown {
  const [g, op] = nome.split('.');
  return (gruppi as any)[g][op];
}

const n = (metodo: string, ...a: unknown[]): Chiamata => [metodo, a];
const c = (nome: string, dati: object = {}): Chiamata => ['comando', [nome, JSON.stringify(dati)]];
const h = (nome: string, ...o: unknown[]): Chiamata => [nome, o];

const ERRORE_VIDEO = { convertiVideo: { errore: 'Non disponibile nel browser', stato: 0 } };
const VERIFICA = { sfida: 'sf', bit: 18 };

type Caso = [string, unknown[], Chiamata[], { copione?: Copione; esito?: unknown; rifiuta?: true }?];

const CASI: Caso[] = [
  ['api.disponibile', [], [], { esito: true }],
  ['api.apri', ['https://chat.example'], [h('apri', { server: 'https://chat.example' })]],
  ['api.stato', [], [n('stato')]],
  ['api.richiediCodice', ['+393331234567'],
    [n('prepara_verifica'), h('attesta', { sfida: 'sf' }), n('richiedi_codice', '+393331234567', 'sf', 18, null)],
    { copione: { prepara_verifica: { ...VERIFICA, attestazione: 'richiesta' } } }],
  ['api.richiediCodice', ['+393331234567'],
    [n('prepara_verifica'), n('richiedi_codice', '+393331234567', 'sf', 18, null)],
    { copione: { prepara_verifica: { ...VERIFICA, attestazione: 'spenta' } } }],
  ['api.blocca', ['u1', false], [n('blocca', 'u1', false)]],
  ['api.bloccati', [], [n('bloccati')]],
  ['api.eliminaAccount', ['123456'], [n('elimina_account', '123456')]],
  ['api.rubrica', [], [h('rubrica', { silenzioso: false })]],
  ['api.condividi', ['ciao', '+39333'], [h('condividi', { testo: 'ciao', numero: '+39333' })], { esito: {} }],
  ['api.notificaLocale', ['T', 'x', 'u1', 5], [h('notificaLocale', { titolo: 'T', testo: 'x', chat: 'u1', traSecondi: 5 })]],
  ['api.confermaCodice', ['+39333', '111222', '1234', 'ada', 'Ada'],
    [n('conferma_codice', '+39333', '111222', '1234', 'ada', 'Ada')]],
  ['api.cerca', ['ada'], [n('cerca', 'ada')]],
  ['api.apriChat', ['u1', 'Ada', 'ada'], [n('apri_chat', 'u1', 'Ada', 'ada')]],
  ['api.inviaTesto', ['u1', 'ciao'], [n('invia_testo', 'u1', 'ciao')]],
  ['api.sincronizza', [], [n('sincronizza', 0)]],
  ['api.contatti', [], [n('contatti')]],
  ['api.creaGruppo', ['Amici', ['u1', 'u2']], [n('crea_gruppo', 'Amici', '["u1","u2"]')]],
  ['api.aggiungiMembri', ['g:ab', ['u3']], [n('aggiungi_membri', 'g:ab', '["u3"]')]],
  ['api.rimuoviMembro', ['g:ab', 'u3'], [n('rimuovi_membro', 'g:ab', 'u3')]],
  ['api.esciGruppo', ['g:ab'], [n('esci_gruppo', 'g:ab')]],
  ['api.membri', ['g:ab'], [n('membri', 'g:ab')]],
  ['api.inviaAllegato', ['u1', 'foto', 'a.jpg', 'image/jpeg', 'QUJD', 0, 'su'],
    [n('invia_allegato', 'u1', 'foto', 'a.jpg', 'image/jpeg', 'QUJD', 0, 'su')]],
  ['api.leggiAllegato', ['u1', 'm1'], [n('leggi_allegato', 'u1', 'm1')]],
  ['api.impostaTimer', ['u1', 3600], [n('imposta_timer', 'u1', 3600)]],
  ['api.codiceVerifica', ['u1'], [n('codice_verifica', 'u1')]],
  ['api.verificaCodice', ['u1', 'letto'], [n('verifica_codice', 'u1', 'letto')]],
  ['api.impostaFoto', ['QUJD'], [n('imposta_foto', 'QUJD')]],
  ['api.impostaFotoGruppo', ['g:ab', 'QUJD'], [n('imposta_foto_gruppo', 'g:ab', 'QUJD')]],
  ['api.foto', ['u1'], [n('foto', 'u1')]],
  ['api.impostaProfilo', ['Ada', 'ciao'], [n('imposta_profilo', 'Ada', 'ciao')]],
  ['api.impostaPrivacy', [{ visto: 'contatti', foto: 'tutti' }], [n('imposta_privacy', '{"visto":"contatti","foto":"tutti"}')]],
  ['api.profiloMio', [], [n('profilo_mio')]],
  ['api.presenza', [true], [n('presenza', true)]],
  ['api.scrivendo', ['u1'], [n('scrivendo', 'u1')]],
  ['api.attivaPush', [], [h('attivaPush')]],
  ['api.schermoProtetto', [true], [h('schermoProtetto', { attivo: true })]],
  ['api.elenco', [], [n('elenco_chat')]],
  ['api.azione', ['u1', { tipo: 'reazione', id: 'm1', e: '👍' }],
    [n('azione', 'u1', '{"tipo":"reazione","id":"m1","e":"👍"}')]],
  ['api.scegliVideo', [], [h('scegliVideo')]],
  ['api.scegliFile', [], [], { rifiuta: true }],
  ['api.riapriFile', ['content://x'], [], { rifiuta: true }],
  ['api.convertiVideo', ['QUJD'], [h('convertiVideo', { dati: 'QUJD' })], { copione: ERRORE_VIDEO, rifiuta: true }],
  ['api.audioAttivo', [false], [h('audioAttivo', { attivo: false })]],
  ['api.messaggi', ['u1', true], [n('messaggi', 'u1', true)]],
  ['api.cancellaTutto', [], [n('cancella_tutto')]],

  ['apiCollega.inizia', ['PC', 'desktop'], [c('collega_inizia', { nome: 'PC', tipo: 'desktop' })]],
  ['apiCollega.attendi', [], [c('collega_attendi', { attesa: 20 })]],
  ['apiCollega.attendi', [0], [c('collega_attendi', { attesa: 0 })]],
  ['apiCollega.annulla', [], [c('collega_annulla')]],
  ['apiCollega.leggi', ['QR'], [c('collega_leggi', { qr: 'QR' })]],
  ['apiCollega.approva', ['QR'], [c('collega_approva', { qr: 'QR' })]],
  ['apiCollega.nega', ['QR'], [c('collega_nega', { qr: 'QR' })]],
  ['apiCollega.completa', [], [c('collega_completa')]],
  ['apiCollega.elenco', [], [c('dispositivi')]],
  ['apiCollega.scollega', ['0a1b'], [c('scollega', { id: '0a1b' })]],
  ['apiCollega.codiceAccount', [], [c('codice_account')]],
  ['apiCollega.confrontaCodiceAccount', ['L'], [c('confronta_codice_account', { letto: 'L' })]],

  ['apiGruppi.speciale', ['u1', { k: 'sondaggio' }, 't1'], [c('invia_speciale', { chat: 'u1', x: { k: 'sondaggio' }, argomento: 't1' })]],
  ['apiGruppi.vota', ['g:ab', 'm1', [0, 2]], [c('vota', { chat: 'g:ab', id: 'm1', scelte: [0, 2] })]],
  ['apiGruppi.posizione', ['u1', 'p1', 45.1, 9.2, 12],
    [c('posizione_agg', { chat: 'u1', id: 'p1', lat: 45.1, lon: 9.2, acc: 12, fine: false })]],
  ['apiGruppi.allegato', ['u1', 'foto', 'a.jpg', 'image/jpeg', 'QUJD'],
    [c('invia_allegato', { chat: 'u1', tipo: 'foto', nome: 'a.jpg', mime: 'image/jpeg', dati: 'QUJD', unaVolta: false, didascalia: '' })]],
  ['apiGruppi.allegato', ['u1', 'foto', 'a.jpg', 'image/jpeg', new Uint8Array([65, 66])],
    [['comando', ['invia_allegato', JSON.stringify({ chat: 'u1', tipo: 'foto', nome: 'a.jpg', mime: 'image/jpeg', unaVolta: false, didascalia: '' }),
      new Uint8Array([65, 66])]]]],
  ['apiGruppi.allegato', ['u1', 'foto', 'a.jpg', 'image/jpeg', 'QUJD', true, 'su', 't1'],
    [c('invia_allegato', { chat: 'u1', tipo: 'foto', nome: 'a.jpg', mime: 'image/jpeg', dati: 'QUJD', unaVolta: true, didascalia: 'su', argomento: 't1' })]],
  ['apiGruppi.info', ['g:ab'], [c('gruppo_info', { chat: 'g:ab' })]],
  ['apiGruppi.imposta', ['g:ab', { nome: 'N', lento: 30 }], [c('gruppo_imposta', { chat: 'g:ab', nome: 'N', lento: 30 })]],
  ['apiGruppi.admin', ['g:ab', 'u2', true], [c('gruppo_admin', { chat: 'g:ab', membro: 'u2', admin: true })]],
  ['apiGruppi.invitoCrea', ['g:ab'], [c('invito_crea', { chat: 'g:ab' })]],
  ['apiGruppi.invitoRevoca', ['g:ab', 'i1'], [c('invito_revoca', { chat: 'g:ab', id: 'i1' })]],
  ['apiGruppi.entra', ['https://l'], [c('invito_entra', { link: 'https://l' })]],
  ['apiGruppi.decidi', ['g:ab', 'u4', false], [c('richiesta_decidi', { chat: 'g:ab', account: 'u4', ok: false })]],
  ['apiGruppi.communityCrea', ['C', 'd', ['u1'], ['g:ab']],
    [c('community_crea', { nome: 'C', descrizione: 'd', membri: ['u1'], gruppi: ['g:ab'] })]],
  ['apiGruppi.communityAggiungi', ['g:cc', 'g:ab'], [c('community_aggiungi', { community: 'g:cc', gruppo: 'g:ab' })]],

  ['apiStorie.elenco', [], [c('storie')]],
  ['apiStorie.pubblica', [{ tipo: 'testo', testo: 'ciao', stretti: true }],
    [c('storia_pubblica', { tipo: 'testo', testo: 'ciao', stretti: true })]],
  ['apiStorie.interagisci', ['u1', 's1', 'voto', 1], [c('storia_interagisci', { autore: 'u1', id: 's1', k: 'voto', v: 1 })]],
  ['apiStorie.amici', [['u1']], [c('storie_amici', { lista: ['u1'] })]],
  ['apiStorie.silenzia', ['u1', true], [c('storie_silenzia', { autore: 'u1', si: true })]],
  ['apiStorie.archivio', [], [c('storie_archivio')]],
  ['apiStorie.evidenza', [{ nome: 'Mare', storie: ['s1'] }], [c('evidenza', { nome: 'Mare', storie: ['s1'] })]],
  ['apiStorie.evidenzaDi', ['u1'], [c('evidenza_di', { autore: 'u1' })]],
  ['apiStorie.vista', ['u1', 's1'], [c('storia_vista', { autore: 'u1', id: 's1' })]],
  ['apiStorie.media', ['u1', 's1'], [c('storia_media', { autore: 'u1', id: 's1' })]],
  ['apiStorie.rispondi', ['u1', 's1', 'bella'], [c('storia_rispondi', { autore: 'u1', id: 's1', testo: 'bella' })]],
  ['apiStorie.elimina', ['s1'], [c('storia_elimina', { id: 's1' })]],
  ['apiStorie.privacy', ['esclusi', ['u2']], [c('storie_privacy', { modo: 'esclusi', lista: ['u2'] })]],
  ['apiStorie.canale', ['Notizie', 'd'], [c('canale_crea', { nome: 'Notizie', descrizione: 'd' })]],
  ['apiStorie.programma', ['u1', 'ciao', 1700000000000], [c('programma', { chat: 'u1', testo: 'ciao', quando: 1700000000000 })]],
  ['apiStorie.programmati', [], [c('programmati')]],
  ['apiStorie.programmati', ['u1'], [c('programmati', { chat: 'u1' })]],
  ['apiStorie.annullaProgrammato', ['p1'], [c('programma_annulla', { id: 'p1' })]],
  ['apiStorie.visteCanale', ['g:ab', ['m1'], ['m2']], [c('viste_canale', { chat: 'g:ab', segna: ['m1'], conta: ['m2'] })]],
  ['apiStorie.bot', [{ azione: 'crea', nome: 'b' }], [c('bot_fabbrica', { azione: 'crea', nome: 'b' })]],

  ['apiChat.testo', ['u1', 'ciao'], [c('invia_testo', { chat: 'u1', testo: 'ciao' })]],
  ['apiChat.testo', ['u1', 'ciao', { muto: true, x: '', cita: 'm1' }], [c('invia_testo', { chat: 'u1', testo: 'ciao', muto: true, cita: 'm1' })]],
  ['apiChat.testo', ['u1', 'ciao', { x: {}, menzioni: ['u2'] }], [c('invia_testo', { chat: 'u1', testo: 'ciao', menzioni: ['u2'] })]],
  ['apiChat.testo', ['u1', 'ciao', { muto: true, x: { k: 'link' } }],
    [c('invia_testo', { chat: 'u1', testo: 'ciao', muto: true, x: { k: 'link' } })]],
  // The desktop host reads the page and the core checks it; in a browser the core says why not.
  ['apiChat.anteprima', ['https://a'], [h('leggiPagina', { url: 'https://a' }), c('anteprima_link', { url: 'https://a', pagina: { titolo: 'T' } })],
    { copione: { leggiPagina: { titolo: 'T' } } }],
  ['apiChat.anteprima', ['https://a'], [h('leggiPagina', { url: 'https://a' }), c('anteprima_link', { url: 'https://a' })],
    { copione: { leggiPagina: null } }],
  ['apiChat.anteprima', ['https://a'], [h('leggiPagina', { url: 'https://a' })],
    { copione: { leggiPagina: new ErroreRisposta({ errore: 'Anteprima non disponibile', stato: 0 }) }, rifiuta: true }],
  ['apiChat.fissa', ['u1', 'm1', true], [c('fissa', { chat: 'u1', id: 'm1', si: true })]],
  ['apiChat.elimina', ['u1'], [c('elimina_chat', { chat: 'u1' })]],
  ['apiChat.esporta', ['u1'], [c('esporta_chat', { chat: 'u1' })]],
  ['apiChat.segnala', ['u1', 'u1', 'spam', true], [c('segnala', { chat: 'u1', contatto: 'u1', motivo: 'spam', blocca: true, ultimi: 5 })]],
  ['apiChat.cambiaNumero', ['+39333', '111222'], [c('cambia_numero', { numero: '+39333', codice: '111222' })]],

  ['apiBackup.info', [], [c('backup_info')]],
  ['apiBackup.attiva', ['frase', 'pp'], [c('backup_attiva', { modo: 'frase', passphrase: 'pp' })]],
  ['apiBackup.imposta', [true], [c('backup_imposta', { auto: true })]],
  ['apiBackup.verifica', ['s'], [c('backup_verifica', { segreto: 's' })]],
  ['apiBackup.esegui', [], [c('backup_esegui')]],
  ['apiBackup.disattiva', [], [c('backup_disattiva')]],
  ['apiBackup.ripristina', ['s'], [c('backup_ripristina', { segreto: 's' })]],
  ['apiBackup.rete', [], [h('rete')], { copione: { rete: { wifi: true, connesso: false } }, esito: { wifi: true, connesso: false } }],

  ['apiUfficiali.aggiorna', [], [c('ufficiali_aggiorna')]],
  ['apiUfficiali.stop', ['u9', true], [c('ufficiale_stop', { chat: 'u9', stop: true })]],
  ['apiTrasferimento.prepara', [], [c('trasferimento_prepara')]],
  ['apiTrasferimento.ricevi', ['QR'], [c('trasferimento_ricevi', { qr: 'QR' })]],

  ['apiGrandi.inizia', [{ chat: 'u1', nome: 'f.iso', byte: 9 }], [c('grande_inizia', { chat: 'u1', nome: 'f.iso', byte: 9 })]],
  ['apiGrandi.pezzo', ['j1', 3, 'QUJD'], [c('grande_pezzo', { job: 'j1', n: 3, dati: 'QUJD' })]],
  ['apiGrandi.pezzo', ['j1', 3, new Uint8Array([65, 66])],
    [['comando', ['grande_pezzo', JSON.stringify({ job: 'j1', n: 3 }), new Uint8Array([65, 66])]]]],
  ['apiGrandi.inviaFile', ['j1', '/f.iso'], [c('grande_invia_file', { job: 'j1', percorso: '/f.iso' })]],
  ['apiGrandi.fine', ['j1'], [c('grande_fine', { job: 'j1' })]],
  ['apiGrandi.stato', [{ job: 'j1' }], [c('grande_stato', { job: 'j1' })]],
  ['apiGrandi.annulla', [{ job: 'j1' }], [c('grande_annulla', { job: 'j1' })]],
  ['apiGrandi.inCorso', [], [c('grandi_in_corso')]],
  ['apiGrandi.scarica', ['u1', 'm1'], [c('grande_scarica', { chat: 'u1', id: 'm1' })]],
  ['apiGrandi.salva', ['u1', 'm1', '/d'], [c('grande_salva', { chat: 'u1', id: 'm1', percorso: '/d' })]],
  ['apiGrandi.pezzoScarica', ['u1', 'm1', 2], [c('grande_pezzo_scarica', { chat: 'u1', id: 'm1', n: 2 })]],

  // node offers no on-device translator
  ['apiTraduzione.disponibile', [], [], { esito: false }],
  ['apiTraduzione.traduci', ['hello'], [h('traduci', { testo: 'hello', verso: 'it' })],
    { copione: { traduci: { testo: 'ciao', da: 'en' } }, esito: 'ciao' }],

  ['apiSpazio.elenco', [], [c('spazio')]],
  ['apiSpazio.libera', ['u1'], [c('libera_spazio', { chat: 'u1', tipi: [] })]],
  ['apiSpazio.scarica', [{ video: 'wifi', foto: 'mai' }], [c('imposta_scarica', { video: 'wifi', foto: 'mai' })]],
  ['apiSpazio.rete', [], [h('rete'), c('rete', { wifi: false })], { copione: { rete: { wifi: false, connesso: true } } }],

  ['apiProxy.stato', [], [c('proxy_stato')]],
  ['apiProxy.imposta', ['socks5://h:1080'], [c('proxy_imposta', { url: 'socks5://h:1080' })]],
  ['apiProxy.imposta', [null], [c('proxy_imposta', { url: null })]],
  ['apiProxy.prova', [], [c('proxy_prova')]],
  ['apiProxy.prova', ['http://h:3128'], [c('proxy_prova', { url: 'http://h:3128' })]],
];

impostaLingua('it');

test('the table names every operation of every group', () => {
  const { gruppi } = finto();
  const presenti = Object.entries(gruppi).flatMap(([g, ops]) => Object.keys(ops).map((op) => `${g}.${op}`));
  assert.deepEqual(new Set(CASI.map(([op]) => op)), new Set(presenti));
});

test('each operation reaches the client with its arguments in order', async (t) => {
  for (const [op, args, attese, { copione, esito, rifiuta } = {}] of CASI) {
    await t.test(`${op}(${JSON.stringify(args)})`, async () => {
      const { registro, gruppi } = finto(copione);
      let risultato: unknown;
      let errore: unknown;
      try {
        risultato = await operazione(gruppi, op)(...args);
      } catch (e) {
        errore = e;
      }
      if (rifiuta) assert.ok(errore instanceof ErroreRisposta, String(errore));
      else assert.equal(errore, undefined);
      assert.deepEqual(registro, attese);
      if (esito !== undefined) assert.deepEqual(risultato, esito);
    });
  }
});

test('an errore answer becomes ErroreRisposta with stato and the whole answer', async () => {
  const risposta = { errore: 'Il gruppo è cambiato nel frattempo: riprova tra un attimo.', stato: 409, extra: 1 };
  const casi: [string, unknown[], string][] = [
    ['api.blocca', ['u1', true], 'blocca'],
    ['apiGruppi.admin', ['g:ab', 'u2', true], 'comando gruppo_admin'],
    ['api.apri', [], 'apri'],
    ['api.scegliVideo', [], 'scegliVideo'],
  ];
  for (const [op, args, chiave] of casi) {
    const { gruppi } = finto({ [chiave]: risposta });
    await assert.rejects(async () => operazione(gruppi, op)(...args), (e: unknown) => {
      assert.ok(e instanceof ErroreRisposta, op);
      assert.equal(e.message, risposta.errore);
      assert.equal(e.stato, 409);
      assert.deepEqual(e.dati, risposta);
      return true;
    });
  }
});

test('best-effort operations swallow failures', async () => {
  const guasto = new Error('guasto');
  const casi: [string, unknown[], Copione, unknown][] = [
    ['api.presenza', [true], { presenza: { errore: 'x', stato: 0 } }, null],
    ['api.scrivendo', ['u1'], { scrivendo: { errore: 'x', stato: 0 } }, null],
    ['api.condividi', ['t'], { condividi: guasto }, { ok: false }],
    ['api.notificaLocale', ['T', 'x', 'u1', 0], { notificaLocale: guasto }, undefined],
    ['api.schermoProtetto', [true], { schermoProtetto: guasto }, undefined],
    ['api.audioAttivo', [true], { audioAttivo: guasto }, undefined],
    ['api.attivaPush', [], { attivaPush: guasto }, { attive: false }],
    ['apiBackup.rete', [], { rete: guasto }, { wifi: false, connesso: true }],
    ['apiSpazio.rete', [], { rete: guasto }, null],
    ['apiSpazio.rete', [], { 'comando rete': { errore: 'x', stato: 0 } }, null],
  ];
  for (const [op, args, copione, atteso] of casi) {
    const { gruppi } = finto(copione);
    assert.deepEqual(await operazione(gruppi, op)(...args), atteso, op);
  }
});

test('traduci refuses a message already in the interface language', async () => {
  const casi: ['it' | 'en', Copione, string | Error][] = [
    ['it', { testo: 'ciao', da: 'it' }, new Error('Il messaggio è già in italiano.')],
    ['en', { testo: 'hi', da: 'en' }, new Error('The message is already in your language.')],
    ['it', { errore: 'Non riconosco la lingua del messaggio.' }, new Error('Non riconosco la lingua del messaggio.')],
    ['en', { da: 'it' }, ''],
  ];
  try {
    for (const [lingua, risposta, atteso] of casi) {
      impostaLingua(lingua);
      const { registro, gruppi } = finto({ traduci: risposta });
      const esito = gruppi.apiTraduzione.traduci('testo');
      if (atteso instanceof Error)
        await assert.rejects(esito, (e: unknown) => e instanceof ErroreRisposta && e.message === atteso.message && e.stato === 0);
      else assert.equal(await esito, atteso);
      assert.deepEqual(registro, [h('traduci', { testo: 'testo', verso: lingua })]);
    }
  } finally {
    impostaLingua('it');
  }
});
