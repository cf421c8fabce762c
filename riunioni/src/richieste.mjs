// What a joined participant may ask of its room, each request checked before it acts.
import {
  DisconnectReason,
  RequestResponse,
  RequestResponse_Reason,
  SessionDescription,
  SignalTarget,
  TrackPublishedResponse,
} from '@livekit/protocol';
import { midInviati } from './media.mjs';
import { RichiestaNonValida, Traccia } from './traccia.mjs';

const MAX_TRACCE = 8;
const MAX_SDP = 128 * 1024;
const MAX_SEZIONI = 32;
const MAX_ISCRIZIONI = 100;
const MAX_METADATI = 4096;
const MAX_NOME = 128;
const MAX_ATTRIBUTI = 32;
const MAX_CHIAVE_ATTRIBUTO = 64;
const MAX_VALORE_ATTRIBUTO = 2048;

function sdpValido(d) {
  if (!d || typeof d.sdp !== 'string' || d.sdp.length === 0 || d.sdp.length > MAX_SDP) return false;
  return (d.sdp.match(/\nm=/g) ?? []).length <= MAX_SEZIONI;
}

// Throws RichiestaNonValida for a malformed request; the connection counts those.
export function richiesta(p, stanza, caso, v, registro) {
  if (p.uscito) return;
  switch (caso) {
    case 'offer': {
      if (!sdpValido(v)) throw new RichiestaNonValida('offerta');
      const id = v.id;
      p.media
        .rispondiPubblicatore(v.sdp)
        .then((sdp) => {
          if (sdp === null) return;
          p.invia('answer', new SessionDescription({ type: 'answer', sdp, id }));
          // A track whose section no longer sends has been unpublished by the client.
          const attivi = midInviati(v.sdp);
          for (const t of [...p.tracce.values()]) if (t.mid && !attivi.has(t.mid)) stanza.ritira(p, t);
        })
        .catch((e) => registro('errore', { sid: p.sid, offerta: e.message }));
      return;
    }
    case 'answer':
      if (!sdpValido(v)) throw new RichiestaNonValida('risposta');
      p.media.rispostaAbbonato(v.sdp, v.id).catch((e) => registro('errore', { sid: p.sid, risposta: e.message }));
      return;
    case 'trickle':
      p.media.aggiungiCandidato(v.target === SignalTarget.SUBSCRIBER, v.candidateInit);
      return;
    case 'addTrack':
      return aggiungiTraccia(p, stanza, v);
    case 'mute': {
      const t = p.tracce.get(v.sid) ?? [...p.inAttesa.values()].find((x) => x.sid === v.sid);
      if (!t || t.info.muted === v.muted) return;
      t.info.muted = v.muted;
      if (p.tracce.has(t.sid)) {
        p.cambiato();
        stanza.annuncia(p);
      }
      return;
    }
    case 'subscription': {
      const sids = [...v.trackSids, ...v.participantTracks.flatMap((x) => x.trackSids)];
      if (sids.length > MAX_ISCRIZIONI) throw new RichiestaNonValida('iscrizioni');
      for (const sid of sids) {
        const t = stanza.trovaTraccia(sid);
        if (!t) continue;
        if (v.subscribe) stanza.iscrivi(p, t);
        else stanza.disiscrivi(p, t);
      }
      return;
    }
    case 'trackSetting': {
      if (v.trackSids.length > MAX_ISCRIZIONI) throw new RichiestaNonValida('impostazioni');
      // Adaptive streaming: a video nobody on that page shows is paused for it.
      for (const sid of v.trackSids) stanza.trovaTraccia(sid)?.inoltro.attiva(p.sid, !v.disabled);
      return;
    }
    case 'updateMetadata':
      return aggiornaMetadati(p, stanza, v);
    case 'leave':
      stanza.esce(p, DisconnectReason.CLIENT_INITIATED);
      return;
    default:
      // syncState (our state outlived the drop), layer and permission updates, simulations,
      // data tracks: not offered by this server.
      return;
  }
}

function rispondi(p, requestId, reason, message = '') {
  p.invia('requestResponse', new RequestResponse({ requestId, reason, message }));
}

function aggiungiTraccia(p, stanza, v) {
  if (!p.permessi.canPublish) {
    rifiutaTraccia(p, v, RequestResponse_Reason.NOT_ALLOWED, 'pubblicazione non permessa');
    return;
  }
  if (p.tracce.size + p.inAttesa.size >= MAX_TRACCE) {
    rifiutaTraccia(p, v, RequestResponse_Reason.LIMIT_EXCEEDED, 'troppe tracce');
    return;
  }
  if (p.inAttesa.has(v.cid)) return;
  const traccia = new Traccia(v, p, (dbov) => stanza.livelloAudio(p, dbov));
  p.inAttesa.set(traccia.cid, traccia);
  p.invia('trackPublished', new TrackPublishedResponse({ cid: traccia.cid, track: traccia.info }));
}

function rifiutaTraccia(p, v, reason, message) {
  p.invia('requestResponse', new RequestResponse({ reason, message, request: { case: 'addTrack', value: v } }));
}

function aggiornaMetadati(p, stanza, v) {
  const requestId = v.requestId;
  if (!p.permessi.canUpdateMetadata) return rispondi(p, requestId, RequestResponse_Reason.NOT_ALLOWED, 'non permesso');
  if (v.metadata.length > MAX_METADATI || v.name.length > MAX_NOME) return rispondi(p, requestId, RequestResponse_Reason.LIMIT_EXCEEDED, 'troppo lungo');
  const cambi = Object.entries(v.attributes);
  if (cambi.length > MAX_ATTRIBUTI) return rispondi(p, requestId, RequestResponse_Reason.LIMIT_EXCEEDED, 'troppi attributi');
  const attributi = new Map(p.attributi);
  // Only the keys named change; an empty value removes its key.
  for (const [k, valore] of cambi) {
    if (k.length === 0 || k.length > MAX_CHIAVE_ATTRIBUTO || valore.length > MAX_VALORE_ATTRIBUTO)
      return rispondi(p, requestId, RequestResponse_Reason.LIMIT_EXCEEDED, 'attributo non valido');
    if (valore === '') attributi.delete(k);
    else attributi.set(k, valore);
  }
  if (attributi.size > MAX_ATTRIBUTI) return rispondi(p, requestId, RequestResponse_Reason.LIMIT_EXCEEDED, 'troppi attributi');
  p.metadata = v.metadata;
  if (v.name) p.nome = v.name;
  p.attributi = attributi;
  p.cambiato();
  stanza.annuncia(p);
  rispondi(p, requestId, RequestResponse_Reason.OK);
}
