// The media session of the current call: one LiveKit room with end-to-end encryption under
// the call's key, the tracks it publishes and accepts, the encrypted name and signals
// between participants, the key refresh, the rejoin after a dropped connection, and the
// statistics log. Every asynchronous step checks that its room is still the current one,
// so a late event from an old room never touches the new one.
import {
  AudioPresets,
  ConnectionState,
  DisconnectReason,
  isE2EESupported,
  LocalVideoTrack,
  Room,
  RoomEvent,
  Track,
  VideoPresets,
  VideoQuality,
  type Participant,
  type RemoteParticipant,
  type RemoteTrack,
  type RemoteTrackPublication,
  type RoomOptions,
} from 'livekit-client';
import { cifraNome, cifraSegnale, decifraNome, decifraSegnale, nuovoNonce, TOPIC_SEGNALI, type Segnale } from './cifra_stanza';
import { FornitoreChiavi } from './fornitore_chiavi';
import { gettoneDa } from './gettone';
import { ePartecipante, eSpettatore, scegliVideo, SUFFISSO_SCHERMO, type Qualita } from './iscrizioni';
import { raccogliStatistiche, rigaStatistiche } from './statistiche';
import type { Chiamata, SessioneMedia } from './strato';

export const RIENTRO_MS = 30_000;
export const RIENTRO_OGNI_MS = 2_000;
export const ATTESA_REMOTO_MS = 30_000;
export const RINNOVO_CHIAVE_MS = 15_000;
export const NON_SUPPORTATE = 'Questo telefono non supporta le chiamate cifrate (aggiorna il sistema).';
const RETE_ASSENTE = 'Chiamata interrotta: rete assente';
const FINE_VOLUTA = new Set([DisconnectReason.CLIENT_INITIATED, DisconnectReason.ROOM_DELETED, DisconnectReason.PARTICIPANT_REMOVED]);

// What the session needs of the call layer around it.
export interface StratoPerSessione {
  readonly attuale: Chiamata | undefined;
  inCorso(c: Chiamata): void;
  riaggancia(): Promise<void>;
  termina(testo: string): void;
}

export interface DipendenzeSessione {
  azione(chat: string, dati: Record<string, unknown>): Promise<unknown>;
  urlE2ee(): string | null;
  riga(testo: string): void;                     // the call's diagnostic log
  avviaDiagnosi(diag: unknown, cid: string): void;
  nomeProprio(): string;
  avviso(testo: string): void;                   // the call screen's transient notice
  t(testo: string, ...valori: string[]): string;
}

interface Rientro {
  cid: string;
  limite: number;
  occupato: boolean;
  prossimo?: ReturnType<typeof setTimeout>;
  scadenza: ReturnType<typeof setTimeout>;
}

const breve = (identita: string) => identita.slice(0, 6);
const testoErrore = (e: unknown, altrimenti: string) => (e instanceof Error && e.message ? e.message : altrimenti);

export class SessioneLiveKit implements SessioneMedia {
  readonly #d: DipendenzeSessione;
  #strato?: StratoPerSessione;
  #room?: Room;
  #chiamata?: Chiamata;
  #lavoratore?: Worker;
  #fornitore?: FornitoreChiavi;
  #chiave = '';
  #indice = 0;
  #generazione = 0;
  #microfono = true;
  #camera?: boolean;
  #guardiaCamera = false;
  #fronte: 'user' | 'environment' = 'user';
  #rientro?: Rientro;
  #attesaRemoto?: ReturnType<typeof setTimeout>;
  #ripetuti: ReturnType<typeof setTimeout>[] = [];
  #visti = new Set<string>();
  #entrante?: { n: string; da: string };
  #uscente?: { n: string; a: string };
  #schermo = false;
  #erroriCifratura = 0;
  #nomi = new Map<string, string>();
  #desideri = new Map<string, Qualita>();
  #schermoScelto?: string;
  #ascoltatori = new Set<() => void>();
  #inizioStatistiche = 0;
  #righeStatistiche = 0;

  constructor(d: DipendenzeSessione) {
    this.#d = d;
    window.addEventListener('online', () => this.#reteTornata());
  }

  collega(strato: StratoPerSessione): void {
    this.#strato = strato;
  }

  ascolta(f: () => void): () => void {
    this.#ascoltatori.add(f);
    return () => void this.#ascoltatori.delete(f);
  }

  // ---- what the call screen reads ----
  get room(): Room | undefined { return this.#room; }
  get microfonoDesiderato(): boolean { return this.#microfono; }
  get cameraAccesa(): boolean { return this.#room?.localParticipant.isCameraEnabled ?? false; }
  get condivideSchermo(): boolean { return this.#schermo; }
  get erroriCifratura(): number { return this.#erroriCifratura; }
  get fronte(): 'user' | 'environment' { return this.#fronte; }
  get richiestaEntrante(): { n: string; da: string } | undefined { return this.#entrante; }
  get schermoScelto(): string | undefined { return this.#schermoScelto; }
  get nomi(): ReadonlyMap<string, string> { return this.#nomi; }
  get ricollego(): boolean {
    return this.#rientro !== undefined || this.#attesaRemoto !== undefined || this.#room?.state === ConnectionState.Reconnecting;
  }
  collegata(): boolean {
    return this.#room?.state === ConnectionState.Connected;
  }
  partecipanti(): RemoteParticipant[] {
    return [...(this.#room?.remoteParticipants.values() ?? [])].filter((p) => ePartecipante(p.identity));
  }
  spettatori(): number {
    return [...(this.#room?.remoteParticipants.values() ?? [])].filter((p) => eSpettatore(p.identity)).length;
  }

  // ---- start and end ----
  async avvia(c: Chiamata, chiave: string, indice: number): Promise<void> {
    if (this.#strato?.attuale !== c || c.fase === 'finita') return;
    if (!isE2EESupported()) throw new Error(NON_SUPPORTATE);
    if (this.#room) this.#chiudiStanza();
    const generazione = ++this.#generazione;
    const fornitore = new FornitoreChiavi();
    await fornitore.iniziale(chiave, indice);
    if (generazione !== this.#generazione) return fornitore.chiudi();
    if (this.#chiamata !== c) {
      this.#microfono = true;
      this.#camera = undefined;
      this.#visti.clear();
      this.#entrante = this.#uscente = undefined;
      this.#erroriCifratura = 0;
      this.#nomi = new Map();
    }
    this.#chiamata = c;
    this.#chiave = chiave;
    this.#indice = indice;
    this.#fornitore = fornitore;
    const url = this.#d.urlE2ee();
    if (!url) throw new Error(NON_SUPPORTATE);
    this.#lavoratore = new Worker(url, { type: 'module' });
    const room = new Room(this.#opzioni(c, fornitore, this.#lavoratore));
    this.#room = room;
    await room.setE2EEEnabled(true);
    this.#eventi(room, c);
    const inizio = performance.now();

    const risposta = await this.#d.azione(c.link ? '' : c.chat, {
      a: 'token_chiamata', cid: c.cid, ...(c.spettatore ? { spettatore: true } : c.diretta ? { diretta: true } : {}),
    });
    if (this.#room !== room) return;
    const gettone = gettoneDa(risposta);
    if (gettone.diag !== undefined) this.#d.avviaDiagnosi(gettone.diag, c.cid);
    this.#d.riga(
      `gettone ok (${c.uscita ? 'uscita' : 'entrata'}, ${c.video ? 'video' : 'voce'}, indice ${indice}, ` +
        `pagina ${document.visibilityState}, audio ${room.canPlaybackAudio ? 'permesso' : 'bloccato'})`,
    );
    try {
      await room.connect(gettone.url, gettone.token, { autoSubscribe: !this.#gruppo(c) });
    } catch (e) {
      if (this.#room === room) throw e;
      return;
    }
    if (this.#room !== room) return;

    const rientro = this.#rientro;
    if (rientro) {
      if (Date.now() > rientro.limite) return this.#strato?.termina(RETE_ASSENTE);
      this.#d.riga('rientro: stanza cifrata ricollegata');
      this.#fineRientro();
    }
    if (this.partecipanti().length > 0) this.#strato?.inCorso(c);
    else if (rientro && !c.gruppo && c.inizio !== undefined) this.#attendiRemoto(room);
    this.#d.riga(`collegato a LiveKit in ${Math.round(performance.now() - inizio)} ms, altri ${room.remoteParticipants.size}`);
    void this.#impostaNome(room);
    this.#applicaIscrizioni();
    if (!c.spettatore) await this.#accendiMedia(room, c);
    this.#ogni(room, RINNOVO_CHIAVE_MS, () => void this.#rinnovaChiave(room));
    this.#inizioStatistiche = Date.now();
    this.#righeStatistiche = 0;
    this.#pianificaStatistiche(room);
    void this.#aggiornaNomi(room);
    this.#avvisa();
  }

  // The call ended (or changed): the room goes, and so does any rejoin under way.
  termina(): void {
    this.#fineRientro();
    this.#chiudiStanza();
  }

  #chiudiStanza(): void {
    const room = this.#room;
    const lavoratore = this.#lavoratore;
    this.#generazione++;
    this.#room = undefined;
    this.#lavoratore = undefined;
    this.#fornitore?.chiudi();
    this.#fornitore = undefined;
    this.#guardiaCamera = false;
    this.#schermo = false;
    for (const t of this.#ripetuti) clearTimeout(t);
    this.#ripetuti = [];
    if (this.#attesaRemoto !== undefined) clearTimeout(this.#attesaRemoto);
    this.#attesaRemoto = undefined;
    this.#schermoScelto = undefined;
    this.#desideri = new Map();
    for (const el of document.querySelectorAll('audio[data-chiamata]')) el.remove();
    if (room) void room.disconnect(true).finally(() => lavoratore?.terminate());
    else lavoratore?.terminate();
    this.#avvisa();
  }

  // ---- controls of the call screen ----
  async microfono(acceso: boolean): Promise<void> {
    this.#microfono = acceso;
    if (this.collegata()) await this.#room!.localParticipant.setMicrophoneEnabled(acceso);
    this.#avvisa();
  }

  // Answers whether the camera is on afterwards. Throws when the camera cannot start.
  async camera(accesa: boolean): Promise<boolean> {
    const room = this.#room;
    if (!room || !this.collegata() || this.#guardiaCamera) return this.cameraAccesa;
    this.#guardiaCamera = true;
    try {
      await room.localParticipant.setCameraEnabled(accesa, { facingMode: this.#fronte, resolution: VideoPresets.h720.resolution });
      if (this.#room !== room) return false;
      this.#d.riga(`fotocamera ${room.localParticipant.isCameraEnabled ? 'accesa' : 'spenta'}`);
      this.#camera = accesa;
      if (!accesa) this.#uscente = undefined;
      else void this.#chiediVideo(room);
      return room.localParticipant.isCameraEnabled;
    } catch (e) {
      this.#d.riga(`fotocamera non disponibile: ${e instanceof Error ? e.name : e}`);
      throw e;
    } finally {
      if (this.#room === room) this.#guardiaCamera = false;
      this.#avvisa();
    }
  }

  async giraCamera(): Promise<void> {
    const traccia = this.#room?.localParticipant.getTrackPublication(Track.Source.Camera)?.track;
    if (!(traccia instanceof LocalVideoTrack)) return;
    const verso = this.#fronte === 'user' ? 'environment' : 'user';
    try {
      await traccia.restartTrack({ facingMode: verso, resolution: VideoPresets.h720.resolution });
      this.#fronte = verso;
    } catch {
      this.#d.avviso(this.#d.t('Cambio fotocamera non riuscito'));
    }
    this.#avvisa();
  }

  async condividiSchermo(acceso: boolean): Promise<void> {
    const room = this.#room;
    if (!room || this.#chiamata?.fase !== 'in_corso') return;
    try {
      await room.localParticipant.setScreenShareEnabled(acceso, { audio: false });
      if (this.#room === room) this.#schermo = room.localParticipant.isScreenShareEnabled;
    } catch (e) {
      // The user closing the picker is no error.
      if (!(e instanceof DOMException && e.name === 'NotAllowedError'))
        this.#d.avviso(e instanceof Error && e.message ? e.message : this.#d.t('Condivisione non riuscita'));
    }
    this.#avvisa();
  }

  async rispondiVideo(accetta: boolean): Promise<void> {
    const richiesta = this.#entrante;
    const room = this.#room;
    if (!richiesta || !room) return;
    this.#entrante = undefined;
    if (accetta) {
      try {
        await this.camera(true);
      } catch {
        this.#d.avviso(this.#d.t('Fotocamera non disponibile: controlla il permesso'));
      }
    }
    await this.#manda(room, richiesta.da, { t: this.cameraAccesa ? 'video-si' : 'video-no', n: richiesta.n });
    this.#avvisa();
  }

  // The call screen's video wishes for a group call: identity → quality.
  desidera(desideri: ReadonlyMap<string, Qualita>): void {
    this.#desideri = new Map(desideri);
    this.#applicaIscrizioni();
  }

  // ---- inside ----
  #gruppo(c: Chiamata): boolean {
    return c.gruppo && !c.spettatore;
  }

  #opzioni(c: Chiamata, fornitore: FornitoreChiavi, lavoratore: Worker): Partial<RoomOptions> {
    return {
      adaptiveStream: true,
      dynacast: true,
      // `e2ee` rather than `encryption`: the latter encrypts data packets whole, destinations
      // included, and a signal for one participant would reach the whole room.
      e2ee: { keyProvider: fornitore, worker: lavoratore },
      singlePeerConnection: false,
      videoCaptureDefaults: { resolution: VideoPresets.h720.resolution, facingMode: 'user' },
      audioCaptureDefaults: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, voiceIsolation: true },
      publishDefaults: {
        videoCodec: 'vp8',
        dtx: true,
        red: true,
        audioPreset: AudioPresets.speech,
        ...(this.#gruppo(c)
          ? { simulcast: true, videoEncoding: VideoPresets.h720.encoding, videoSimulcastLayers: [VideoPresets.h180, VideoPresets.h360] }
          : { simulcast: false }),
      },
    };
  }

  #eventi(room: Room, c: Chiamata): void {
    const qui = () => this.#room === room;
    const gruppo = this.#gruppo(c);
    const iscrizioni = () => {
      if (qui() && gruppo) this.#applicaIscrizioni();
    };
    room
      .on(RoomEvent.ParticipantConnected, (p) => {
        if (!qui()) return;
        this.#d.riga(`entra ${breve(p.identity)}`);
        if (ePartecipante(p.identity)) {
          if (this.#attesaRemoto !== undefined) clearTimeout(this.#attesaRemoto);
          this.#attesaRemoto = undefined;
          this.#strato?.inCorso(c);
          void this.#rinnovaChiave(room);
          void this.#aggiornaNomi(room);
        }
        iscrizioni();
        this.#avvisa();
      })
      .on(RoomEvent.ParticipantDisconnected, (p: RemoteParticipant, ...resto: unknown[]) => {
        if (!qui()) return;
        // The client hands the reason as a second argument its typings do not name.
        const motivo = typeof resto[0] === 'number' ? (resto[0] as DisconnectReason) : undefined;
        this.#d.riga(`esce ${breve(p.identity)} (${DisconnectReason[motivo ?? 0] ?? motivo})`);
        iscrizioni();
        this.#avvisa();
        if (!ePartecipante(p.identity) || c.gruppo || c.fase !== 'in_corso' || this.partecipanti().length > 0) return;
        if (motivo !== undefined && FINE_VOLUTA.has(motivo)) void this.#strato?.riaggancia();
        else this.#attendiRemoto(room);
      })
      .on(RoomEvent.DataReceived, (dati, p, _tipo, topic) => {
        if (qui() && topic === TOPIC_SEGNALI && p && ePartecipante(p.identity)) void this.#segnale(room, dati, p.identity);
      })
      .on(RoomEvent.TrackSubscribed, (traccia: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant) => {
        if (!qui()) return;
        // Unencrypted media is never played.
        if (!pub.isEncrypted) {
          this.#d.riga(`traccia in chiaro rifiutata da ${breve(p.identity)}`);
          pub.setSubscribed(false);
          return;
        }
        if (traccia.kind === Track.Kind.Audio) {
          const el = traccia.attach();
          el.dataset.chiamata = p.identity;
          el.hidden = true;
          document.body.append(el);
          el.play().then(
            () => this.#d.riga(`audio di ${breve(p.identity)} in riproduzione`),
            (e: unknown) => this.#d.riga(`audio di ${breve(p.identity)} non avviato: ${e instanceof Error ? e.name : e}`),
          );
        }
        this.#avvisa();
      })
      .on(RoomEvent.TrackUnsubscribed, (traccia: RemoteTrack) => {
        traccia.detach().forEach((el) => el.remove());
        if (qui()) this.#avvisa();
      })
      .on(RoomEvent.AudioPlaybackStatusChanged, () => {
        if (qui() && !room.canPlaybackAudio) void room.startAudio().catch(() => {});
      })
      .on(RoomEvent.EncryptionError, (e: Error) => {
        if (!qui()) return;
        this.#erroriCifratura++;
        const n = this.#erroriCifratura;
        if (n <= 3 || n % 50 === 0) this.#d.riga(`errore di cifratura ${n}: ${e.message}`);
        this.#avvisa();
      })
      .on(RoomEvent.LocalTrackUnpublished, (pub) => {
        if (qui() && pub.source === Track.Source.ScreenShare) this.#schermo = false;
        iscrizioni();
        this.#avvisa();
      })
      .on(RoomEvent.Reconnecting, () => this.#ricollega(room, 'riconnessione'))
      .on(RoomEvent.SignalReconnecting, () => this.#ricollega(room, 'segnale in riconnessione'))
      .on(RoomEvent.Reconnected, () => {
        this.#ricollega(room, 'riconnessa');
        iscrizioni();
      })
      .on(RoomEvent.Disconnected, (motivo?: DisconnectReason) => this.#scollegata(room, c, motivo))
      .on(RoomEvent.ConnectionStateChanged, (s) => {
        if (qui()) this.#d.riga(`stato ${s}`);
        iscrizioni();
      })
      .on(RoomEvent.TrackMuted, (_pub, p: Participant) => {
        if (qui()) this.#d.riga(`muto ${breve(p.identity)}`);
        iscrizioni();
        if (qui()) this.#avvisa();
      })
      .on(RoomEvent.TrackUnmuted, (_pub, p: Participant) => {
        if (qui()) this.#d.riga(`non muto ${breve(p.identity)}`);
        iscrizioni();
        if (qui()) this.#avvisa();
      })
      .on(RoomEvent.TrackPublished, () => {
        iscrizioni();
        if (qui()) this.#avvisa();
      })
      .on(RoomEvent.TrackUnpublished, () => {
        iscrizioni();
        if (qui()) this.#avvisa();
      })
      .on(RoomEvent.ParticipantAttributesChanged, () => {
        if (!qui()) return;
        void this.#aggiornaNomi(room);
      })
      .on(RoomEvent.ActiveSpeakersChanged, () => qui() && this.#avvisa())
      .on(RoomEvent.ConnectionQualityChanged, () => qui() && this.#avvisa())
      .on(RoomEvent.LocalTrackPublished, () => qui() && this.#avvisa());
  }

  #ricollega(room: Room, evento: string): void {
    if (this.#room !== room) return;
    this.#d.riga(`LiveKit: ${evento}`);
    this.#avvisa();
  }

  #scollegata(room: Room, c: Chiamata, motivo?: DisconnectReason): void {
    if (this.#room !== room || this.#strato?.attuale !== c) return;
    const voluta = motivo !== undefined && FINE_VOLUTA.has(motivo);
    if ((c.fase === 'in_corso' || c.fase === 'connetto') && !voluta) {
      this.#iniziaRientro(c, DisconnectReason[motivo ?? 0] ?? String(motivo));
      return;
    }
    if (c.fase === 'squilla' && c.uscita) void this.#d.azione(c.chat, { a: 'fine_chiamata', cid: c.cid }).catch(() => {});
    this.#strato?.termina('Chiamata terminata');
  }

  #attendiRemoto(room: Room): void {
    if (this.#attesaRemoto !== undefined) return;
    this.#d.riga('rientro: attesa del partecipante remoto');
    this.#attesaRemoto = setTimeout(() => {
      this.#attesaRemoto = undefined;
      if (this.#room === room && this.partecipanti().length === 0) void this.#strato?.riaggancia();
    }, ATTESA_REMOTO_MS);
    this.#avvisa();
  }

  #iniziaRientro(c: Chiamata, motivo: string): void {
    this.#d.riga(`rientro: stanza scollegata (motivo ${motivo})`);
    this.#chiudiStanza();
    if (!this.#rientro) {
      this.#rientro = {
        cid: c.cid,
        limite: Date.now() + RIENTRO_MS,
        occupato: false,
        scadenza: setTimeout(() => {
          if (this.#rientro?.cid === c.cid) this.#strato?.termina(RETE_ASSENTE);
        }, RIENTRO_MS),
      };
      this.#rientro.prossimo = setTimeout(() => void this.#tentativo(c), RIENTRO_OGNI_MS);
    }
    this.#avvisa();
  }

  async #tentativo(c: Chiamata): Promise<void> {
    const r = this.#rientro;
    if (!r || r.cid !== c.cid || this.#strato?.attuale !== c || r.occupato) return;
    if (Date.now() > r.limite) return this.#strato?.termina(RETE_ASSENTE);
    r.occupato = true;
    const inizio = Date.now();
    this.#d.riga('rientro: richiesta nuovo gettone e nuova stanza cifrata');
    try {
      await this.avvia(c, this.#chiave, this.#indice);
    } catch (e) {
      this.#d.riga(`rientro: tentativo fallito · ${e instanceof Error ? e.name : 'errore'}`);
      this.#chiudiStanza();
    }
    r.occupato = false;
    if (this.#rientro === r) r.prossimo = setTimeout(() => void this.#tentativo(c), Math.max(0, inizio + RIENTRO_OGNI_MS - Date.now()));
  }

  #reteTornata(): void {
    const r = this.#rientro;
    const c = this.#strato?.attuale;
    if (!r || !c || this.collegata()) return;
    this.#d.riga('rientro: rete disponibile (online)');
    if (r.prossimo !== undefined) clearTimeout(r.prossimo);
    void this.#tentativo(c);
  }

  #fineRientro(): void {
    const r = this.#rientro;
    if (!r) return;
    clearTimeout(r.scadenza);
    if (r.prossimo !== undefined) clearTimeout(r.prossimo);
    this.#rientro = undefined;
  }

  async #accendiMedia(room: Room, c: Chiamata): Promise<void> {
    if (this.#microfono) {
      const lento = setTimeout(() => this.#d.riga('attenzione: la richiesta del microfono è ancora in attesa'), 5000);
      try {
        await room.localParticipant.setMicrophoneEnabled(true);
        this.#d.riga('microfono acceso');
      } catch (e) {
        this.#d.riga(`microfono non disponibile: ${e instanceof Error ? e.name : e}`);
      } finally {
        clearTimeout(lento);
      }
    }
    if (this.#room !== room) return;
    if (this.#camera === true || (this.#camera === undefined && c.video)) {
      try {
        await room.localParticipant.setCameraEnabled(true, { facingMode: this.#fronte, resolution: VideoPresets.h720.resolution });
      } catch (e) {
        this.#d.riga(`fotocamera non disponibile: ${e instanceof Error ? e.name : e}`);
      }
    }
  }

  async #rinnovaChiave(room: Room): Promise<void> {
    const c = this.#chiamata;
    if (!c || c.link || this.#room !== room) return;
    try {
      const r = (await this.#d.azione(c.chat, { a: 'chiave_chiamata', cid: c.cid })) as { chiave?: unknown; indice?: unknown };
      if (this.#room !== room || typeof r?.chiave !== 'string' || r.chiave === this.#chiave) return;
      const indice = typeof r.indice === 'number' ? r.indice : 0;
      this.#chiave = r.chiave;
      this.#indice = indice;
      this.#d.riga(`chiave nuova, indice ${indice}`);
      await this.#fornitore?.cambia(r.chiave, indice);
      void this.#impostaNome(room);
    } catch {
      // a failed refresh keeps the current key; the next one tries again
    }
  }

  // The name attribute follows the key, so that a late joiner reads it.
  async #impostaNome(room: Room): Promise<void> {
    try {
      const n = await cifraNome(this.#d.nomeProprio(), this.#chiave);
      if (this.#room === room && this.collegata()) await room.localParticipant.setAttributes({ n });
    } catch (e) {
      this.#d.riga(`nome non impostato: ${e instanceof Error ? e.name : e}`);
    }
  }

  async #aggiornaNomi(room: Room): Promise<void> {
    const c = this.#chiamata;
    if (!c) return;
    const persone = this.partecipanti();
    let dalNucleo: Record<string, unknown> = {};
    if (!c.link && persone.length > 0)
      dalNucleo = ((await this.#d.azione(c.chat, { a: 'nomi', ids: persone.map((p) => p.identity) }).catch(() => ({}))) ?? {}) as Record<string, unknown>;
    const nomi = new Map<string, string>();
    for (const p of persone) {
      const noto = typeof dalNucleo[p.identity] === 'string' ? (dalNucleo[p.identity] as string) : '';
      let nome = noto;
      if (p.attributes.n && (c.link || !noto || /^[+#0-9]/.test(noto))) nome = (await decifraNome(p.attributes.n, this.#chiave)) ?? noto;
      if (nome) nomi.set(p.identity, nome);
    }
    if (this.#room !== room) return;
    this.#nomi = nomi;
    this.#avvisa();
  }

  // A one-to-one voice call in progress, with a current participant that is not a screen.
  #perVideo(da?: string): RemoteParticipant | undefined {
    const c = this.#chiamata;
    if (!c || c.gruppo || c.link || c.video || c.fase !== 'in_corso') return undefined;
    const p = this.partecipanti()[0];
    return p && (da === undefined || p.identity === da) ? p : undefined;
  }

  async #chiediVideo(room: Room): Promise<void> {
    const p = this.#perVideo();
    if (!p || !room.localParticipant.isCameraEnabled || this.#entrante) return;
    if (p.getTrackPublication(Track.Source.Camera)?.isMuted === false) return;
    const n = nuovoNonce();
    this.#uscente = { n, a: p.identity };
    this.#d.riga(`richiesta di video a ${breve(p.identity)}`);
    await this.#manda(room, p.identity, { t: 'video?', n });
  }

  async #segnale(room: Room, dati: Uint8Array, da: string): Promise<void> {
    const s = await decifraSegnale(dati, this.#chiave);
    if (this.#room !== room) return;
    if (!s || !this.#perVideo(da)) return this.#d.riga(`segnale ${s ? 'fuori luogo' : 'illeggibile'} da ${breve(da)}`);
    this.#d.riga(`segnale ${s.t} da ${breve(da)}`);
    if (s.t === 'video?') {
      if (this.#visti.has(s.n)) return;
      this.#visti.add(s.n);
      if (room.localParticipant.isCameraEnabled) await this.#manda(room, da, { t: 'video-si', n: s.n });
      else this.#entrante = { n: s.n, da };
    } else if (this.#uscente && this.#uscente.n === s.n && this.#uscente.a === da) {
      this.#uscente = undefined;
      if (s.t === 'video-no') {
        this.#camera = false;
        this.#d.avviso(this.#d.t('{0} ha rifiutato il video', this.#chiamata?.nome ?? ''));
        await room.localParticipant.setCameraEnabled(false).catch(() => {});
      }
    }
    this.#avvisa();
  }

  async #manda(room: Room, a: string, s: Segnale): Promise<void> {
    try {
      const dati = await cifraSegnale(s, this.#chiave);
      if (this.#room === room) await room.localParticipant.publishData(dati, { reliable: true, topic: TOPIC_SEGNALI, destinationIdentities: [a] });
    } catch (e) {
      this.#d.riga(`segnale non inviato: ${testoErrore(e, 'errore')}`);
    }
  }

  #applicaIscrizioni(): void {
    const room = this.#room;
    const c = this.#chiamata;
    if (!room || !c || !this.#gruppo(c) || !this.collegata()) return;
    const mioSchermo = `${room.localParticipant.identity}${SUFFISSO_SCHERMO}`;
    const persone = [...room.remoteParticipants.values()];
    const video = (p: RemoteParticipant, fonte: Track.Source) => {
      const pub = p.getTrackPublication(fonte);
      return pub ? { cifrata: pub.isEncrypted, muta: pub.isMuted } : undefined;
    };
    const scelta = scegliVideo(
      persone.map((p) => ({ identita: p.identity, camera: video(p, Track.Source.Camera), schermo: video(p, Track.Source.ScreenShare) })),
      mioSchermo,
      this.#desideri,
    );
    this.#schermoScelto = scelta.schermo;
    const QUALITA = { alta: VideoQuality.HIGH, media: VideoQuality.MEDIUM, bassa: VideoQuality.LOW };
    for (const p of persone) {
      for (const pub of p.trackPublications.values()) {
        let voglio = false;
        let qualita: Qualita | undefined;
        if (pub.kind === Track.Kind.Audio) voglio = pub.isEncrypted;
        else if (pub.source === Track.Source.ScreenShare && scelta.schermo === p.identity) [voglio, qualita] = [true, 'alta'];
        else if (pub.source === Track.Source.Camera && scelta.camere.has(p.identity)) [voglio, qualita] = [true, scelta.camere.get(p.identity)];
        if (pub.isSubscribed !== voglio) pub.setSubscribed(voglio);
        if (voglio && qualita) pub.setVideoQuality(QUALITA[qualita]);
      }
    }
  }

  #ogni(room: Room, ms: number, f: () => void): void {
    const giro = () => {
      const t = setTimeout(() => {
        this.#ripetuti = this.#ripetuti.filter((x) => x !== t);
        if (this.#room !== room) return;
        f();
        giro();
      }, ms);
      this.#ripetuti.push(t);
    };
    giro();
  }

  // Every 5 s for the first two minutes, then every 20 s.
  #pianificaStatistiche(room: Room): void {
    const ms = Date.now() - this.#inizioStatistiche < 120_000 ? 5_000 : 20_000;
    const t = setTimeout(async () => {
      this.#ripetuti = this.#ripetuti.filter((x) => x !== t);
      if (this.#room !== room) return;
      const s = await raccogliStatistiche(room, this.#erroriCifratura).catch(() => undefined);
      if (this.#room !== room) return;
      if (s) this.#d.riga(rigaStatistiche(s, this.#righeStatistiche++ % 6 === 0));
      this.#pianificaStatistiche(room);
    }, ms);
    this.#ripetuti.push(t);
  }

  #avvisa(): void {
    for (const f of this.#ascoltatori) f();
  }
}
