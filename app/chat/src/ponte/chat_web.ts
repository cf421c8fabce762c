// ChatWeb: the page's one client object. Opens the core in its worker, calls it, and
// answers the host operations a phone host would carry out.
import { nonSalvato } from '../lavoratore/non_salvato';
import { t } from '../lingua/lingua';
import { daBase64 } from './base64';
import { CanaleLavoratore, type LavoratoreMinimo } from './canale';
import { ErroreRisposta, rispostaErrore } from './errore';
import { FILE_CARICATORE, FILE_E2EE, FILE_LAVORATORE, FILE_MODULO } from './impronte';
import type { Integrazione } from './integrazione';
import type { Invoca } from './nativo';
import { scegliVideo, type VideoScelto } from './video';
import { traduci } from './traduzione';

export const ERRORE_CHIAVE = "Impossibile recuperare la chiave dell'archivio da questo computer.";
export const ERRORE_ALTRA_SCHEDA = "Orvena Chat è già aperta in un'altra scheda di questo browser: usa quella.";
export const ERRORE_IMPRONTA = "Il file {0} non corrisponde all'impronta pubblicata: la pagina non parte.";
export const PAUSA_SINCRONIZZA_MS = 2500;
export const PAUSA_RIPROVA_SALVATAGGIO_MS = 5000;
// The page's own window event for `salvataggio` (detail: whether it is stored now).
export const EVENTO_SALVATAGGIO = 'orvena:salvataggio';
const NOME_LOCK = 'orvena-chat-web';

export interface DipendenzeChatWeb {
  invoca: Invoca | null;
  integrazione: Integrazione;
  impronte: Readonly<Record<string, string>>;
  leggiFile(nome: string): Promise<Uint8Array<ArrayBuffer>>;
  avviaLavoratore(testo: string): LavoratoreMinimo;
  dorme(ms: number): Promise<void>;
  locks?: LockManager;
  origine: string;
  // Told false when a call's changes could not be stored (they are retried), true once they are.
  salvataggio?(salvato: boolean): void;
}

type Risposta = { r: string };
type Oggetto = Record<string, any>;

function hex(dati: ArrayBuffer): string {
  return Array.from(new Uint8Array(dati), (b) => b.toString(16).padStart(2, '0')).join('');
}

export function avviaLavoratoreDaTesto(testo: string): Worker {
  const url = URL.createObjectURL(new Blob([testo], { type: 'text/javascript' }));
  return new Worker(url, { type: 'module', name: 'nucleo' });
}

export class ChatWeb {
  readonly #d: DipendenzeChatWeb;
  #canale: CanaleLavoratore | null = null;
  #apertura: Promise<Risposta> | null = null;
  #urlE2ee: string | null = null;
  readonly videoScelti = new Map<string, VideoScelto>();

  constructor(dipendenze: DipendenzeChatWeb) {
    this.#d = dipendenze;
  }

  // Object URL of the verified media encryption worker, for calls.
  get urlE2ee(): string | null {
    return this.#urlE2ee;
  }

  async apri({ server }: { server?: string } = {}): Promise<Risposta> {
    // One opening at a time: a second caller waits and then only asks for the state.
    while (this.#apertura) await this.#apertura.catch(() => {});
    if (this.#canale) return { r: await this.#canale.richiestaLavoratore({ metodo: 'stato', args: [] }) };
    this.#apertura = this.#apriNucleo(server);
    try {
      return await this.#apertura;
    } finally {
      this.#apertura = null;
    }
  }

  // The key, or the host's reason why there is none ("" when it gave none).
  async #chiaveEsterna(): Promise<CryptoKey | string> {
    const invoca = this.#d.invoca!;
    let dati: Uint8Array<ArrayBuffer> | null = null;
    try {
      dati = daBase64(String(await invoca('chiave_archivio', {})));
      if (dati.length !== 32) return '';
      return await crypto.subtle.importKey('raw', dati, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']);
    } catch (e) {
      return typeof e === 'string' ? e : e instanceof Error && !(e instanceof DOMException) ? e.message : '';
    } finally {
      dati?.fill(0);
    }
  }

  async #prendiLock(): Promise<boolean> {
    const locks = this.#d.locks;
    if (!locks) return true;
    return new Promise((risolvi) => {
      locks
        .request(NOME_LOCK, { ifAvailable: true }, (lock) => {
          risolvi(lock !== null);
          // Held for the life of the page.
          return lock ? new Promise<void>(() => {}) : undefined;
        })
        .catch(() => risolvi(false));
    });
  }

  // The explicit new start over an archive whose records did not open: they are deleted.
  async svuotaArchivio(): Promise<void> {
    if (!this.#canale) throw new Error('nucleo non avviato');
    const r = JSON.parse(await this.#canale.richiestaLavoratore({ tipo: 'svuota' }));
    if (r?.errore) throw new Error(String(r.errore));
  }

  async verificaImpronta(nome: string): Promise<Uint8Array<ArrayBuffer>> {
    const dati = await this.#d.leggiFile(nome);
    const impronta = hex(await crypto.subtle.digest('SHA-256', dati));
    if (impronta !== this.#d.impronte[nome]) throw new Error(t(ERRORE_IMPRONTA, nome));
    return dati;
  }

  async #apriNucleo(server: string | undefined): Promise<Risposta> {
    let chiave: CryptoKey | null = null;
    if (this.#d.invoca) {
      const esterna = await this.#chiaveEsterna();
      // What the host said (a keyring to start or open) goes along; the shell tries again.
      if (typeof esterna === 'string') return rispostaErrore(ERRORE_CHIAVE, 0, { dettaglio: esterna, riprova: true });
      chiave = esterna;
    }
    if (!(await this.#prendiLock())) return rispostaErrore(ERRORE_ALTRA_SCHEDA, 409);

    const [lavoratore, caricatore, modulo, e2ee] = await Promise.all(
      [FILE_LAVORATORE, FILE_CARICATORE, FILE_MODULO, FILE_E2EE].map((nome) => this.verificaImpronta(nome)),
    );
    this.#urlE2ee = URL.createObjectURL(new Blob([e2ee], { type: 'text/javascript' }));
    const canale = new CanaleLavoratore(this.#d.avviaLavoratore(new TextDecoder().decode(lavoratore)));
    this.#canale = canale;
    const bytes = modulo.buffer.slice(modulo.byteOffset, modulo.byteOffset + modulo.byteLength);
    const avvio: Oggetto = {
      tipo: 'avvia',
      server: server || this.#d.origine,
      glue: new TextDecoder().decode(caricatore),
      bytes,
    };
    if (chiave) avvio.chiave = chiave;
    return { r: await canale.richiestaLavoratore(avvio, [bytes]) };
  }

  // `file`: bytes handed to the core beside the arguments, moved to the worker, not copied
  // (the caller gives them up).
  async #richiesta(metodo: string, args: unknown[], file?: Uint8Array<ArrayBuffer>): Promise<string> {
    // Before the core is opened there is no worker: answer as a worker without a core would.
    const canale = this.#canale;
    if (!canale) return JSON.stringify({ errore: 'nucleo non avviato', stato: 0 });
    let r: string;
    if (!file) {
      r = await canale.richiestaLavoratore({ metodo, args });
    } else {
      const intero = file.byteOffset === 0 && file.byteLength === file.buffer.byteLength;
      const dati = intero ? file.buffer : file.slice().buffer;
      r = await canale.richiestaLavoratore({ metodo, args, dati }, [dati]);
    }
    if (nonSalvato(r)) this.#riprovaSalvataggio(canale);
    return r;
  }

  // The worker keeps what it could not store and writes it with its next save: ask for
  // one every few seconds until it goes through.
  #riprovando = false;
  #riprovaSalvataggio(canale: CanaleLavoratore): void {
    this.#d.salvataggio?.(false);
    if (this.#riprovando) return;
    this.#riprovando = true;
    void (async () => {
      try {
        do await this.#d.dorme(PAUSA_RIPROVA_SALVATAGGIO_MS);
        while (nonSalvato(await canale.richiestaLavoratore({ tipo: 'salva' })));
        this.#d.salvataggio?.(true);
      } finally {
        this.#riprovando = false;
      }
    })();
  }

  async chiama({ metodo, a, file }: { metodo: string; a?: unknown[]; file?: Uint8Array<ArrayBuffer> }): Promise<Risposta> {
    const args = a ?? [];
    if (metodo === 'sincronizza') return this.#sincronizza();
    if (metodo === 'azione' && typeof args[1] === 'string' && args[1].includes('"percorso":"blob:'))
      return this.#azioneVideo(args);
    return { r: await this.#richiesta(metodo, args, file) };
  }

  async #sincronizza(): Promise<Risposta> {
    // The core never long-polls here: a waiting request would hold back every other call.
    const r = await this.#richiesta('sincronizza', [0]);
    let dati: Oggetto;
    try {
      dati = JSON.parse(r);
    } catch {
      return { r };
    }
    if (typeof dati !== 'object' || dati === null) return { r };
    for (const n of Array.isArray(dati.notifiche) ? dati.notifiche : []) {
      const mostra = n && ((!n.muto && !n.senzaSuono) || n.menzione);
      if (!mostra) continue;
      this.#d.integrazione.mostraNotifica(
        n.titolo || 'Orvena Chat',
        n.testo || 'Nuovo messaggio',
        typeof n.chat === 'string' ? n.chat : '',
      );
    }
    const chat = Array.isArray(dati.chat) ? dati.chat : [];
    if (!dati.nuovi && chat.length === 0 && dati.errore === undefined) await this.#d.dorme(PAUSA_SINCRONIZZA_MS);
    return { r };
  }

  async #azioneVideo(args: unknown[]): Promise<Risposta> {
    let azione: Oggetto;
    try {
      azione = JSON.parse(args[1] as string);
    } catch {
      return { r: await this.#richiesta('azione', args) };
    }
    const percorso = azione?.percorso;
    const video = typeof percorso === 'string' ? this.videoScelti.get(percorso) : undefined;
    if (!video) return rispostaErrore('Video non più disponibile: sceglilo di nuovo', 400);
    this.videoScelti.delete(percorso);
    URL.revokeObjectURL(percorso);
    delete azione.percorso;
    azione.mime = video.mime;
    return { r: await this.#richiesta('azione', [args[0], JSON.stringify(azione)], video.dati) };
  }

  // Host operations this host answers itself.

  async attivaPush(): Promise<Oggetto> {
    if (this.#d.invoca) return { attive: true };
    if (typeof Notification === 'undefined')
      return { attive: false, errore: 'Questo browser non mostra notifiche' };
    if (Notification.permission === 'default') await Notification.requestPermission();
    return { attive: Notification.permission === 'granted' };
  }

  scegliVideo(): Promise<Risposta> {
    return scegliVideo(this.videoScelti);
  }

  async rubrica(_: { silenzioso?: boolean } = {}): Promise<Risposta> {
    return { r: JSON.stringify({ trovati: [], contatti: 0 }) };
  }

  async condividi({ testo }: { testo: string; numero?: string }): Promise<Oggetto> {
    try {
      await navigator.clipboard.writeText(testo);
    } catch {
      // the answer is the same either way
    }
    return { ok: true };
  }

  async notificaLocale({ titolo, testo, chat, traSecondi }: { titolo: string; testo: string; chat: string; traSecondi?: number }): Promise<Oggetto> {
    if (traSecondi && traSecondi > 0) {
      setTimeout(() => this.#d.integrazione.mostraNotifica(titolo, testo, chat, true), traSecondi * 1000);
    } else {
      this.#d.integrazione.mostraNotifica(titolo, testo, chat);
    }
    return {};
  }

  async attesta(_: { sfida: string }): Promise<Oggetto> {
    return {};
  }

  async rete(): Promise<Oggetto> {
    return { wifi: true, connesso: typeof navigator === 'undefined' ? true : navigator.onLine };
  }

  async leggiPagina({ url }: { url: string }): Promise<Oggetto | null> {
    if (!this.#d.invoca) return null;
    try {
      return (await this.#d.invoca('anteprima_link', { url })) as Oggetto;
    } catch (e) {
      throw new ErroreRisposta({ errore: String(e), stato: 0 });
    }
  }

  async posizioneLive(_: Oggetto): Promise<Oggetto> {
    return { nativa: false };
  }

  traduci({ testo, verso }: { testo: string; verso: string }): Promise<Oggetto> {
    return traduci(testo, verso);
  }

  async trascrivi(_: Oggetto): Promise<Oggetto> {
    return { errore: 'La trascrizione si fa dal telefono.' };
  }

  async altoparlante({ attivo }: { attivo: boolean }): Promise<Oggetto> {
    return { attivo };
  }

  async statoAudio(): Promise<Oggetto> {
    return { altoparlante: true, cuffie: false };
  }

  async uscitaAudio(): Promise<Oggetto> {
    return { attuale: { id: 'auto', tipo: 'auto', nome: t('Automatico') }, uscite: [] };
  }

  async scegliUscita(_?: Oggetto): Promise<Oggetto> {
    return { ok: false };
  }

  async condividiSchermo(): Promise<Oggetto> {
    return { avviata: false };
  }

  async convertiVideo(_: Oggetto): Promise<Risposta> {
    return rispostaErrore('Non disponibile nel browser', 0);
  }

  async azioneChiamata(): Promise<Oggetto> {
    return {};
  }

  // Operations a phone host carries out and this host ignores.
  async schermoProtetto(_: Oggetto): Promise<void> {}
  async audioAttivo(_: Oggetto): Promise<void> {}
  async fermaPosizioneLive(): Promise<void> {}
  async chiamata(_: Oggetto): Promise<void> {}
  async fermaSchermo(): Promise<void> {}
  async chiaveSchermo(_: Oggetto): Promise<void> {}
  async squilla(_: Oggetto): Promise<void> {}
  async fineSquillo(_: Oggetto): Promise<void> {}

  async addListener(_evento: string, _gestore: unknown): Promise<{ remove(): void }> {
    return { remove() {} };
  }
}
