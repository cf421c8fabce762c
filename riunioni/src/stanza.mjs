// A room: the participants of one call, their published tracks, who receives what, data
// between them, and the speakers. Everything a participant does to the others passes here.
import {
  DisconnectReason,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo_State,
  ParticipantUpdate,
  Room,
  SpeakerInfo,
  SpeakersChanged,
  TrackSubscribed,
  TrackUnpublishedResponse,
  protoInt64,
} from '@livekit/protocol';
import { nuovoSid } from './identificativi.mjs';
import { INTERVALLO_PARLANTI_MS, Parlanti } from './parlanti.mjs';
import { preparaPacchetto } from './dati.mjs';

export const MAX_PARTECIPANTI = 50;

export class Stanza {
  sid = nuovoSid('RM_');
  creata = Date.now();
  partecipanti = new Map(); // identity -> Partecipante
  #parlanti = new Parlanti();
  #timerParlanti;

  constructor(nome, { registro, suVuota }) {
    this.nome = nome;
    this.registro = registro;
    this.suVuota = suVuota;
    this.#timerParlanti = setInterval(() => this.#annunciaParlanti(), INTERVALLO_PARLANTI_MS);
    this.#timerParlanti.unref?.();
  }

  info() {
    return new Room({
      sid: this.sid,
      name: this.nome,
      emptyTimeout: 0,
      creationTime: protoInt64.parse(Math.floor(this.creata / 1000)),
      creationTimeMs: protoInt64.parse(this.creata),
      numParticipants: this.partecipanti.size,
      numPublishers: [...this.partecipanti.values()].filter((p) => p.tracce.size > 0).length,
    });
  }

  get piena() {
    return this.partecipanti.size >= MAX_PARTECIPANTI;
  }

  perSid(sid) {
    for (const p of this.partecipanti.values()) if (p.sid === sid) return p;
    return null;
  }

  altri(p) {
    return [...this.partecipanti.values()].filter((x) => x !== p);
  }

  entra(p) {
    const vecchio = this.partecipanti.get(p.identita);
    this.partecipanti.set(p.identita, p);
    // The same identity again (a new tab, a restarted client): the new session replaces the old.
    if (vecchio) this.esce(vecchio, DisconnectReason.DUPLICATE_IDENTITY, { avvisa: true });
    this.registro('entra', { stanza: this.nome, sid: p.sid, partecipanti: this.partecipanti.size });
  }

  // Tells everyone (the participant itself too: it waits for its own attribute changes).
  annuncia(p) {
    const update = new ParticipantUpdate({ participants: [p.info()] });
    for (const x of this.partecipanti.values()) x.invia('update', update);
  }

  // The participant's transport is up: it becomes active.
  attivo(p) {
    if (p.stato !== ParticipantInfo_State.JOINED) return;
    p.stato = ParticipantInfo_State.ACTIVE;
    p.cambiato();
    this.annuncia(p);
  }

  esce(p, motivo, { avvisa = false } = {}) {
    if (p.uscito) return;
    p.uscito = true;
    if (this.partecipanti.get(p.identita) === p) this.partecipanti.delete(p.identita);
    clearTimeout(p.timerRipresa);
    if (avvisa) p.invia('leave', new LeaveRequest({ reason: motivo, action: LeaveRequest_Action.DISCONNECT, canReconnect: false }));
    p.connessione?.chiudi('uscita');
    for (const t of p.tracce.values()) this.#ritira(t);
    p.tracce.clear();
    for (const altro of this.partecipanti.values()) for (const t of altro.tracce.values()) t.inoltro.rimuovi(p.sid);
    p.stato = ParticipantInfo_State.DISCONNECTED;
    p.motivoUscita = motivo;
    p.cambiato();
    this.#parlanti.dimentica(p.sid);
    // Not to a newcomer with the same identity: it never knew the old session.
    const update = new ParticipantUpdate({ participants: [p.info()] });
    for (const x of this.partecipanti.values()) if (x.identita !== p.identita) x.invia('update', update);
    p.media?.chiudi();
    this.registro('esce', { stanza: this.nome, sid: p.sid, motivo: DisconnectReason[motivo] ?? motivo });
    if (this.partecipanti.size === 0) this.chiudi();
  }

  chiudi() {
    if (this.chiusa) return;
    this.chiusa = true;
    clearInterval(this.#timerParlanti);
    for (const p of [...this.partecipanti.values()]) this.esce(p, DisconnectReason.ROOM_DELETED, { avvisa: true });
    this.suVuota(this);
  }

  // A track's media has arrived: the others learn of it and, if they subscribe to
  // everything, start receiving it.
  pubblica(p, traccia) {
    p.tracce.set(traccia.sid, traccia);
    p.cambiato();
    this.annuncia(p);
    for (const altro of this.altri(p)) if (altro.autoIscrizione) this.iscrivi(altro, traccia);
    this.registro('pubblica', { stanza: this.nome, sid: p.sid, traccia: traccia.sid, tipo: traccia.tipo });
  }

  // The publisher stopped sending a track.
  ritira(p, traccia) {
    if (p.tracce.get(traccia.sid) !== traccia) return;
    p.tracce.delete(traccia.sid);
    this.#ritira(traccia);
    p.cambiato();
    p.invia('trackUnpublished', new TrackUnpublishedResponse({ trackSid: traccia.sid }));
    this.annuncia(p);
  }

  #ritira(traccia) {
    for (const altro of this.partecipanti.values()) this.disiscrivi(altro, traccia);
    traccia.inoltro.chiudi();
  }

  trovaTraccia(sid) {
    for (const p of this.partecipanti.values()) {
      const t = p.tracce.get(sid);
      if (t) return t;
    }
    return null;
  }

  iscrivi(abbonato, traccia) {
    if (!abbonato.permessi.canSubscribe || traccia.proprietario === abbonato || !abbonato.media) return;
    if (abbonato.iscrizioni.has(traccia.sid)) return;
    const sender = abbonato.media.aggiungiInvio(traccia.sid, traccia.proprietario.sid, traccia.tipo);
    if (!sender) return this.registro('iscrizione rifiutata', { sid: abbonato.sid, traccia: traccia.sid });
    abbonato.iscrizioni.add(traccia.sid);
    traccia.inoltro.aggiungi(abbonato.sid, sender);
    if (!traccia.iscritta) {
      traccia.iscritta = true;
      traccia.proprietario.invia('trackSubscribed', new TrackSubscribed({ trackSid: traccia.sid }));
    }
  }

  disiscrivi(abbonato, traccia) {
    if (!abbonato.iscrizioni.delete(traccia.sid)) return;
    traccia.inoltro.rimuovi(abbonato.sid);
    abbonato.media?.rimuoviInvio(traccia.sid);
  }

  // Data to the named identities only, or to everyone else; never back to the sender.
  instradaDati(mittente, tipo, byte) {
    if (!mittente.permessi.canPublishData) return;
    const pronto = preparaPacchetto(byte, mittente);
    if (!pronto) return;
    const destinatari = pronto.destinatari
      ? pronto.destinatari.map((id) => this.partecipanti.get(id)).filter((x) => x && x !== mittente)
      : this.altri(mittente);
    for (const d of destinatari) d.media?.inviaDati(tipo, pronto.byte);
  }

  livelloAudio(p, dbov) {
    this.#parlanti.registra(p.sid, dbov);
  }

  #annunciaParlanti() {
    const cambi = this.#parlanti.cambiamenti();
    if (cambi.length === 0) return;
    const m = new SpeakersChanged({ speakers: cambi.map((c) => new SpeakerInfo(c)) });
    for (const p of this.partecipanti.values()) p.invia('speakersChanged', m);
  }
}
