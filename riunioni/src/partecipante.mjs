// One participant of a room: what the others see of it (ParticipantInfo), its tracks, and its
// signalling link, which may drop and be resumed while the participant stays in the room.
import { ParticipantInfo, ParticipantInfo_State, ParticipantPermission, protoInt64 } from '@livekit/protocol';
import { nuovoSid } from './identificativi.mjs';

export const MAX_CODA = 1000;

export class Partecipante {
  sid = nuovoSid('PA_');
  metadata = '';
  attributi = new Map(); // a Map: keys come from clients
  stato = ParticipantInfo_State.JOINED;
  motivoUscita = 0;
  uscito = false;
  versione = 1;
  tracce = new Map(); // track sid -> Traccia (published and forwarded)
  inAttesa = new Map(); // cid -> Traccia (announced with addTrack, media not yet arrived)
  iscrizioni = new Set(); // track sids this participant receives
  connessione = null;
  media = null;
  entrato = Date.now();
  #coda = [];
  #persi = 0;

  constructor({ identita, nome, permessi, autoIscrizione }) {
    this.identita = identita;
    this.nome = nome;
    this.permessi = permessi;
    this.autoIscrizione = autoIscrizione;
  }

  cambiato() {
    this.versione++;
  }

  info() {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.identita,
      name: this.nome,
      state: this.stato,
      tracks: [...this.tracce.values()].map((t) => t.info),
      metadata: this.metadata,
      attributes: Object.fromEntries(this.attributi),
      joinedAt: protoInt64.parse(Math.floor(this.entrato / 1000)),
      joinedAtMs: protoInt64.parse(this.entrato),
      version: this.versione,
      permission: new ParticipantPermission({
        canSubscribe: this.permessi.canSubscribe,
        canPublish: this.permessi.canPublish,
        canPublishData: this.permessi.canPublishData,
        canUpdateMetadata: this.permessi.canUpdateMetadata,
      }),
      isPublisher: this.tracce.size > 0,
      disconnectReason: this.motivoUscita,
    });
  }

  // While the link is down, messages wait (bounded) for a resume.
  invia(caso, valore) {
    if (this.connessione?.aperta) return this.connessione.invia(caso, valore);
    if (this.#coda.length >= MAX_CODA) {
      this.#coda.shift();
      this.#persi++;
    }
    this.#coda.push([caso, valore]);
    return false;
  }

  svuotaCoda() {
    const coda = this.#coda;
    this.#coda = [];
    for (const [caso, valore] of coda) this.connessione?.invia(caso, valore);
    const persi = this.#persi;
    this.#persi = 0;
    return persi;
  }
}
