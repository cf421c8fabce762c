// The operation groups the screens call: each operation is one core method, one core
// command, or one host operation of the client, with its arguments in a fixed order.
import { linguaInterfaccia } from '../lingua/lingua';
import type { Chiamate, RispostaTesto } from './chiamate';
import { leggiRisposta } from './chiamate';
import { ErroreRisposta, haErrore } from './errore';
import { traduzioneDisponibile } from './traduzione';

type Oggetto = Record<string, any>;

// The host operations the groups use; ChatWeb has them all.
export interface ClienteGruppi {
  apri(o: { server?: string }): Promise<RispostaTesto>;
  rubrica(o: { silenzioso: boolean }): Promise<RispostaTesto>;
  condividi(o: { testo: string; numero?: string }): Promise<Oggetto>;
  notificaLocale(o: { titolo: string; testo: string; chat: string; traSecondi?: number }): Promise<unknown>;
  attesta(o: { sfida: string }): Promise<unknown>;
  attivaPush(): Promise<Oggetto>;
  schermoProtetto(o: { attivo: boolean }): Promise<unknown>;
  audioAttivo(o: { attivo: boolean }): Promise<unknown>;
  scegliVideo(): Promise<RispostaTesto>;
  convertiVideo(o: { dati: unknown }): Promise<RispostaTesto>;
  rete(): Promise<Oggetto>;
  traduci(o: { testo: string; verso: string }): Promise<Oggetto>;
  // The page behind a link as the desktop host read it; null where no host can read it.
  leggiPagina(o: { url: string }): Promise<Oggetto | null>;
}

// A phone host picks and reopens files itself; here nothing leads to these.
function nonQui(): never {
  throw new ErroreRisposta({ errore: 'Non disponibile nel browser', stato: 0 });
}

function pieno(v: unknown): boolean {
  if (v === undefined || v === null || v === '') return false;
  return typeof v !== 'object' || Object.keys(v).length > 0;
}

export function creaGruppi(cliente: ClienteGruppi, { chiamaNucleo, comandoNucleo, comandoConFile }: Chiamate) {
  const api = {
    disponibile: () => true,
    apri: async (server?: string) => leggiRisposta((await cliente.apri({ server })).r),
    stato: () => chiamaNucleo('stato'),
    async richiediCodice(numero: string) {
      const { sfida, bit, attestazione } = await chiamaNucleo('prepara_verifica');
      // This host has no app attestation to give, so the core always gets null.
      if (attestazione !== 'spenta') await cliente.attesta({ sfida });
      return chiamaNucleo('richiedi_codice', numero, sfida, bit, null);
    },
    blocca: (contatto: string, blocca: boolean) => chiamaNucleo('blocca', contatto, blocca),
    bloccati: () => chiamaNucleo('bloccati'),
    eliminaAccount: (pin: string) => chiamaNucleo('elimina_account', pin),
    rubrica: async (silenzioso = false) => leggiRisposta((await cliente.rubrica({ silenzioso })).r),
    async condividi(testo: string, numero?: string) {
      try {
        return await cliente.condividi({ testo, numero });
      } catch {
        return { ok: false };
      }
    },
    async notificaLocale(titolo: string, testo: string, chat: string, traSecondi?: number) {
      try {
        await cliente.notificaLocale({ titolo, testo, chat, traSecondi });
      } catch {
        // a missed notification is not worth an error on screen
      }
    },
    confermaCodice: (numero: string, codice: string, pin: string, nome_utente: string, nome_profilo: string) =>
      chiamaNucleo('conferma_codice', numero, codice, pin, nome_utente, nome_profilo),
    cerca: (testo: string) => chiamaNucleo('cerca', testo),
    apriChat: (contatto: string, nome: string, nome_utente?: string) =>
      chiamaNucleo('apri_chat', contatto, nome, nome_utente),
    inviaTesto: (chat: string, testo: string) => chiamaNucleo('invia_testo', chat, testo),
    // The client sends 0 whatever is given: this host polls instead of waiting in the core.
    sincronizza: (attesa = 0) => chiamaNucleo('sincronizza', attesa),
    contatti: () => chiamaNucleo('contatti'),
    creaGruppo: (nome: string, membri: string[]) => chiamaNucleo('crea_gruppo', nome, JSON.stringify(membri)),
    aggiungiMembri: (chat: string, membri: string[]) =>
      chiamaNucleo('aggiungi_membri', chat, JSON.stringify(membri)),
    rimuoviMembro: (chat: string, membro: string) => chiamaNucleo('rimuovi_membro', chat, membro),
    esciGruppo: (chat: string) => chiamaNucleo('esci_gruppo', chat),
    membri: (chat: string) => chiamaNucleo('membri', chat),
    inviaAllegato: (
      chat: string, tipo: string, nome: string, mime: string, dati_b64: string, durata_ms: number, didascalia: string,
    ) => chiamaNucleo('invia_allegato', chat, tipo, nome, mime, dati_b64, durata_ms, didascalia),
    leggiAllegato: (chat: string, messaggio: string) => chiamaNucleo('leggi_allegato', chat, messaggio),
    impostaTimer: (chat: string, secondi: number) => chiamaNucleo('imposta_timer', chat, secondi),
    codiceVerifica: (chat: string) => chiamaNucleo('codice_verifica', chat),
    verificaCodice: (chat: string, letto: string) => chiamaNucleo('verifica_codice', chat, letto),
    impostaFoto: (dati_b64: string) => chiamaNucleo('imposta_foto', dati_b64),
    impostaFotoGruppo: (chat: string, dati_b64: string) => chiamaNucleo('imposta_foto_gruppo', chat, dati_b64),
    foto: (chi: string) => chiamaNucleo('foto', chi),
    impostaProfilo: (nome: string, info: string) => chiamaNucleo('imposta_profilo', nome, info),
    impostaPrivacy: (privacy: Oggetto) => chiamaNucleo('imposta_privacy', JSON.stringify(privacy)),
    profiloMio: () => chiamaNucleo('profilo_mio'),
    // Presence and typing are best effort: a failure must not disturb the screen.
    presenza: (online: boolean) => chiamaNucleo('presenza', online).catch(() => null),
    scrivendo: (chat: string) => chiamaNucleo('scrivendo', chat).catch(() => null),
    async attivaPush() {
      try {
        return await cliente.attivaPush();
      } catch {
        return { attive: false };
      }
    },
    async schermoProtetto(attivo: boolean) {
      try {
        await cliente.schermoProtetto({ attivo });
      } catch {
        // only a phone host acts on it
      }
    },
    elenco: () => chiamaNucleo('elenco_chat'),
    azione: (chat: string, azione: Oggetto) => chiamaNucleo('azione', chat, JSON.stringify(azione)),
    scegliVideo: async () => leggiRisposta((await cliente.scegliVideo()).r),
    scegliFile: async (): Promise<never> => nonQui(),
    riapriFile: async (_uri: string): Promise<never> => nonQui(),
    convertiVideo: async (dati: unknown) => leggiRisposta((await cliente.convertiVideo({ dati })).r),
    async audioAttivo(attivo: boolean) {
      try {
        await cliente.audioAttivo({ attivo });
      } catch {
        // only a phone host acts on it
      }
    },
    messaggi: (chat: string, segna_letti: boolean) => chiamaNucleo('messaggi', chat, segna_letti),
    cancellaTutto: () => chiamaNucleo('cancella_tutto'),
  };

  const apiCollega = {
    inizia: (nome: string, tipo: string) => comandoNucleo('collega_inizia', { nome, tipo }),
    attendi: (attesa = 20) => comandoNucleo('collega_attendi', { attesa }),
    annulla: () => comandoNucleo('collega_annulla'),
    leggi: (qr: string) => comandoNucleo('collega_leggi', { qr }),
    approva: (qr: string) => comandoNucleo('collega_approva', { qr }),
    nega: (qr: string) => comandoNucleo('collega_nega', { qr }),
    completa: () => comandoNucleo('collega_completa'),
    elenco: () => comandoNucleo('dispositivi'),
    scollega: (id: string) => comandoNucleo('scollega', { id }),
    codiceAccount: () => comandoNucleo('codice_account'),
    confrontaCodiceAccount: (letto: string) => comandoNucleo('confronta_codice_account', { letto }),
  };

  const apiGruppi = {
    speciale: (chat: string, x: Oggetto, argomento?: string) => comandoNucleo('invia_speciale', { chat, x, argomento }),
    vota: (chat: string, id: string, scelte: number[]) => comandoNucleo('vota', { chat, id, scelte }),
    posizione: (chat: string, id: string, lat: number, lon: number, acc: number, fine = false) =>
      comandoNucleo('posizione_agg', { chat, id, lat, lon, acc, fine }),
    // `dati`: Base64, or the file's bytes read by the page (a picker, a drop), which travel
    // to the core without Base64 and are given up by the caller.
    allegato(
      chat: string, tipo: string, nome: string, mime: string, dati: string | Uint8Array<ArrayBuffer>,
      unaVolta = false, didascalia = '', argomento?: string,
    ) {
      if (typeof dati === 'string')
        return comandoNucleo('invia_allegato', { chat, tipo, nome, mime, dati, unaVolta, didascalia, argomento });
      return comandoConFile('invia_allegato', { chat, tipo, nome, mime, unaVolta, didascalia, argomento }, dati);
    },
    info: (chat: string) => comandoNucleo('gruppo_info', { chat }),
    imposta: (chat: string, impostazioni: Oggetto) => comandoNucleo('gruppo_imposta', { chat, ...impostazioni }),
    admin: (chat: string, membro: string, admin: boolean) => comandoNucleo('gruppo_admin', { chat, membro, admin }),
    invitoCrea: (chat: string) => comandoNucleo('invito_crea', { chat }),
    invitoRevoca: (chat: string, id: string) => comandoNucleo('invito_revoca', { chat, id }),
    entra: (link: string) => comandoNucleo('invito_entra', { link }),
    decidi: (chat: string, account: string, ok: boolean) => comandoNucleo('richiesta_decidi', { chat, account, ok }),
    communityCrea: (nome: string, descrizione: string, membri: string[], gruppi: string[]) =>
      comandoNucleo('community_crea', { nome, descrizione, membri, gruppi }),
    communityAggiungi: (community: string, gruppo: string) => comandoNucleo('community_aggiungi', { community, gruppo }),
  };

  const apiStorie = {
    elenco: () => comandoNucleo('storie'),
    pubblica: (storia: Oggetto) => comandoNucleo('storia_pubblica', storia),
    interagisci: (autore: string, id: string, k: string, v: unknown) =>
      comandoNucleo('storia_interagisci', { autore, id, k, v }),
    amici: (lista: string[]) => comandoNucleo('storie_amici', { lista }),
    silenzia: (autore: string, si: boolean) => comandoNucleo('storie_silenzia', { autore, si }),
    archivio: () => comandoNucleo('storie_archivio'),
    evidenza: (dati: Oggetto) => comandoNucleo('evidenza', dati),
    evidenzaDi: (autore: string) => comandoNucleo('evidenza_di', { autore }),
    vista: (autore: string, id: string) => comandoNucleo('storia_vista', { autore, id }),
    media: (autore: string, id: string) => comandoNucleo('storia_media', { autore, id }),
    rispondi: (autore: string, id: string, testo: string) => comandoNucleo('storia_rispondi', { autore, id, testo }),
    elimina: (id: string) => comandoNucleo('storia_elimina', { id }),
    privacy: (modo: string, lista: string[]) => comandoNucleo('storie_privacy', { modo, lista }),
    canale: (nome: string, descrizione: string) => comandoNucleo('canale_crea', { nome, descrizione }),
    programma: (chat: string, testo: string, quando: number) => comandoNucleo('programma', { chat, testo, quando }),
    programmati: (chat?: string | null) => comandoNucleo('programmati', chat == null ? {} : { chat }),
    annullaProgrammato: (id: string) => comandoNucleo('programma_annulla', { id }),
    visteCanale: (chat: string, segna: unknown, conta: unknown) => comandoNucleo('viste_canale', { chat, segna, conta }),
    bot: (dati: Oggetto) => comandoNucleo('bot_fabbrica', dati),
  };

  const apiChat = {
    testo(chat: string, testo: string, opzioni: Oggetto = {}) {
      const dati: Oggetto = { chat, testo };
      // An empty `x` stays out: its presence means rich content to send.
      for (const [k, v] of Object.entries(opzioni)) if (k !== 'x' || pieno(v)) dati[k] = v;
      return comandoNucleo('invia_testo', dati);
    },
    async anteprima(url: string) {
      const pagina = await cliente.leggiPagina({ url });
      return comandoNucleo('anteprima_link', pagina ? { url, pagina } : { url });
    },
    fissa: (chat: string, id: string, si: boolean) => comandoNucleo('fissa', { chat, id, si }),
    elimina: (chat: string) => comandoNucleo('elimina_chat', { chat }),
    esporta: (chat: string) => comandoNucleo('esporta_chat', { chat }),
    segnala: (chat: string, contatto: string, motivo: string, blocca: boolean) =>
      comandoNucleo('segnala', { chat, contatto, motivo, blocca, ultimi: 5 }),
    cambiaNumero: (numero: string, codice: string) => comandoNucleo('cambia_numero', { numero, codice }),
  };

  const apiBackup = {
    info: () => comandoNucleo('backup_info'),
    attiva: (modo: string, passphrase?: string) => comandoNucleo('backup_attiva', { modo, passphrase }),
    imposta: (auto: unknown) => comandoNucleo('backup_imposta', { auto }),
    verifica: (segreto: string) => comandoNucleo('backup_verifica', { segreto }),
    esegui: () => comandoNucleo('backup_esegui'),
    disattiva: () => comandoNucleo('backup_disattiva'),
    ripristina: (segreto: string) => comandoNucleo('backup_ripristina', { segreto }),
    // Without an answer, automatic backups (Wi-Fi only) wait for the next chance.
    async rete() {
      try {
        return await cliente.rete();
      } catch {
        return { wifi: false, connesso: true };
      }
    },
  };

  const apiUfficiali = {
    aggiorna: () => comandoNucleo('ufficiali_aggiorna'),
    stop: (chat: string, stop: boolean) => comandoNucleo('ufficiale_stop', { chat, stop }),
  };

  const apiTrasferimento = {
    prepara: () => comandoNucleo('trasferimento_prepara'),
    ricevi: (qr: string) => comandoNucleo('trasferimento_ricevi', { qr }),
  };

  const apiGrandi = {
    inizia: (dati: Oggetto) => comandoNucleo('grande_inizia', dati),
    // A piece's bytes go beside the JSON (given up by the caller); Base64 is accepted too.
    pezzo: (job: string, n: number, dati: string | Uint8Array<ArrayBuffer>) =>
      typeof dati === 'string' ? comandoNucleo('grande_pezzo', { job, n, dati }) : comandoConFile('grande_pezzo', { job, n }, dati),
    inviaFile: (job: string, percorso: string) => comandoNucleo('grande_invia_file', { job, percorso }),
    fine: (job: string) => comandoNucleo('grande_fine', { job }),
    stato: (dati: Oggetto) => comandoNucleo('grande_stato', dati),
    annulla: (dati: Oggetto) => comandoNucleo('grande_annulla', dati),
    inCorso: () => comandoNucleo('grandi_in_corso'),
    scarica: (chat: string, id: string) => comandoNucleo('grande_scarica', { chat, id }),
    salva: (chat: string, id: string, percorso: string) => comandoNucleo('grande_salva', { chat, id, percorso }),
    pezzoScarica: (chat: string, id: string, n: number) => comandoNucleo('grande_pezzo_scarica', { chat, id, n }),
  };

  const apiTraduzione = {
    disponibile: () => traduzioneDisponibile(),
    async traduci(testo: string): Promise<string> {
      const verso = linguaInterfaccia();
      const risposta = await cliente.traduci({ testo, verso });
      if (haErrore(risposta)) throw new ErroreRisposta(risposta);
      if (risposta.da === verso) throw new ErroreRisposta({ errore: 'Il messaggio è già in italiano.', stato: 0 });
      return typeof risposta.testo === 'string' ? risposta.testo : '';
    },
  };

  const apiSpazio = {
    elenco: () => comandoNucleo('spazio', {}),
    libera: (chat: string, tipi: string[] = []) => comandoNucleo('libera_spazio', { chat, tipi }),
    scarica: (regole: Oggetto) => comandoNucleo('imposta_scarica', regole),
    // Reported again periodically, so a missed report costs nothing.
    async rete() {
      try {
        const { wifi } = await cliente.rete();
        return await comandoNucleo('rete', { wifi });
      } catch {
        return null;
      }
    },
  };

  const apiProxy = {
    stato: () => comandoNucleo('proxy_stato'),
    imposta: (url: string | null) => comandoNucleo('proxy_imposta', { url }),
    prova: (url?: string | null) => comandoNucleo('proxy_prova', url == null ? {} : { url }),
  };

  return {
    api, apiCollega, apiGruppi, apiStorie, apiChat, apiBackup, apiUfficiali, apiTrasferimento,
    apiGrandi, apiTraduzione, apiSpazio, apiProxy,
  };
}

export type Gruppi = ReturnType<typeof creaGruppi>;
