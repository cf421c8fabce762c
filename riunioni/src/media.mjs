// The media plane of one participant: two werift peer connections, as the LiveKit client's
// two-connection mode expects. The client offers on the publisher connection (its tracks and
// data channels towards us); we offer on the subscriber connection (other participants'
// tracks and our data channels towards it).
import {
  MediaStream,
  RTCPeerConnection,
  RTCRtpCodecParameters,
  useAbsSendTime,
  useAudioLevelIndication,
  useNACK,
  usePLI,
  useREMB,
  useRepairedRtpStreamId,
  useSdesMid,
  useSdesRTPStreamId,
  useTransportWideCC,
  useTWCC,
} from 'werift';

export const ETICHETTA_AFFIDABILE = '_reliable';
export const ETICHETTA_VELOCE = '_lossy';
const MAX_CANDIDATO = 1024;
const MAX_INVII = 64;

// Only what the page publishes: Opus audio and VP8 video.
function configurazione({ ipMedia, porteMedia }) {
  const c = {
    codecs: {
      audio: [
        new RTCRtpCodecParameters({
          mimeType: 'audio/opus',
          clockRate: 48000,
          channels: 2,
          payloadType: 111,
          parameters: 'minptime=10;useinbandfec=1',
          rtcpFeedback: [useTWCC()],
        }),
      ],
      video: [
        new RTCRtpCodecParameters({
          mimeType: 'video/VP8',
          clockRate: 90000,
          payloadType: 96,
          rtcpFeedback: [useNACK(), usePLI(), useREMB(), useTWCC()],
        }),
      ],
    },
    headerExtensions: {
      audio: [useSdesMid(), useAudioLevelIndication(), useTransportWideCC()],
      video: [useSdesMid(), useSdesRTPStreamId(), useRepairedRtpStreamId(), useAbsSendTime(), useTransportWideCC()],
    },
    iceUseIpv6: false,
  };
  if (ipMedia) {
    c.iceAdditionalHostAddresses = [ipMedia];
    c.iceInterfaceAddresses = { udp4: ipMedia };
    c.iceFilterCandidatePair = (coppia) => coppia.localCandidate.host === ipMedia;
  }
  if (porteMedia) c.icePortRange = porteMedia;
  return c;
}

function tipoCanale(etichetta) {
  if (etichetta === ETICHETTA_AFFIDABILE) return 'affidabile';
  if (etichetta === ETICHETTA_VELOCE) return 'veloce';
  return null;
}

export class TrasportiMedia {
  #config;
  #eventi;
  #pub = null;
  #sub;
  #canaliSub = {};
  #codaPub = Promise.resolve();
  #tracceViste = new WeakMap(); // transceiver -> the track id it was announced with
  #offertaSub = { id: 0, inCorso: false, ancora: false, sdp: null };
  #invii = new Map(); // track sid -> transceiver
  #chiuso = false;

  // eventi: offertaAbbonato(sdp, id, midToTrackId), tracciaPubblicata({ cid, mid, track, receiver }),
  // dati(tipo, byte), stato(quale, stato), puoOffrire() -> boolean
  constructor(opzioni, eventi) {
    this.#config = configurazione(opzioni);
    this.#eventi = eventi;
    this.#sub = new RTCPeerConnection(this.#config);
    this.#sub.connectionStateChange.subscribe((s) => this.#eventi.stato('abbonato', s));
    // Our data channels towards the client; it adopts them by label.
    this.#canaliSub.affidabile = this.#sub.createDataChannel(ETICHETTA_AFFIDABILE, { ordered: true });
    this.#canaliSub.veloce = this.#sub.createDataChannel(ETICHETTA_VELOCE, { ordered: false, maxRetransmits: 0 });
  }

  get connessoAbbonato() {
    return this.#sub.connectionState === 'connected';
  }

  #pubblicatore() {
    if (this.#pub) return this.#pub;
    const pc = new RTCPeerConnection(this.#config);
    pc.connectionStateChange.subscribe((s) => this.#eventi.stato('pubblicatore', s));
    pc.ontrack = ({ track, transceiver, receiver }) => {
      // werift announces a track again on every renegotiation: only a new one counts.
      const cid = receiver.remoteTrackId ?? '';
      if (this.#tracceViste.get(transceiver) === cid) return;
      this.#tracceViste.set(transceiver, cid);
      const scelta = sceltaLivello(receiver) ?? track;
      this.#eventi.tracciaPubblicata({ cid, mid: transceiver.mid ?? '', track: scelta, receiver });
    };
    pc.onDataChannel.subscribe((canale) => {
      const tipo = tipoCanale(canale.label);
      if (!tipo) return;
      canale.onMessage.subscribe((messaggio) => {
        if (typeof messaggio === 'string') return;
        this.#eventi.dati(tipo, messaggio);
      });
    });
    this.#pub = pc;
    return pc;
  }

  // The client's offers are answered one at a time, in order.
  rispondiPubblicatore(sdp) {
    const passo = this.#codaPub.then(async () => {
      if (this.#chiuso) return null;
      const pc = this.#pubblicatore();
      await pc.setRemoteDescription({ type: 'offer', sdp });
      await pc.setLocalDescription(await pc.createAnswer());
      return pc.localDescription.sdp;
    });
    this.#codaPub = passo.catch(() => {});
    return passo;
  }

  async aggiungiCandidato(abbonato, testo) {
    if (this.#chiuso || typeof testo !== 'string' || testo.length > MAX_CANDIDATO) return;
    let init;
    try {
      init = JSON.parse(testo);
    } catch {
      return;
    }
    if (init === null || typeof init !== 'object' || typeof init.candidate !== 'string') return;
    const pc = abbonato ? this.#sub : this.#pubblicatore();
    const candidato = { candidate: init.candidate, sdpMid: typeof init.sdpMid === 'string' ? init.sdpMid : undefined };
    if (Number.isInteger(init.sdpMLineIndex)) candidato.sdpMLineIndex = init.sdpMLineIndex;
    if (typeof init.usernameFragment === 'string') candidato.usernameFragment = init.usernameFragment;
    await pc.addIceCandidate(candidato).catch(() => {});
  }

  // A sender towards this participant for another participant's track. The stream id
  // `<participant sid>|<track sid>` is how the client tells whose track arrived. A section left
  // inactive by an earlier unsubscribe is used again, so a long call does not pile them up.
  aggiungiInvio(tracciaSid, partecipanteSid, tipo) {
    if (this.#invii.size >= MAX_INVII) return null;
    const flusso = new MediaStream({ id: `${partecipanteSid}|${tracciaSid}` });
    let t = this.#sub.getTransceivers().find((x) => x.kind === tipo && x.libero && x.currentDirection === 'inactive');
    if (t) {
      t.libero = false;
      t.sender.setStreams([flusso]);
      t.setDirection('sendonly');
    } else {
      t = this.#sub.addTransceiver(tipo, { direction: 'sendonly', streams: [flusso] });
    }
    this.#invii.set(tracciaSid, t);
    this.negoziaAbbonato().catch(() => {});
    return t.sender;
  }

  rimuoviInvio(tracciaSid) {
    const t = this.#invii.get(tracciaSid);
    if (!t) return;
    this.#invii.delete(tracciaSid);
    // Inactive, not stopped: the browser ends the track, and the section can be used again.
    t.setDirection('inactive');
    t.libero = true;
    this.negoziaAbbonato().catch(() => {});
  }

  #midVersoTraccia() {
    const m = {};
    for (const [sid, t] of this.#invii) if (t.mid) m[t.mid] = sid;
    return m;
  }

  // One offer in flight at a time; changes meanwhile are folded into the next one.
  async negoziaAbbonato({ riavviaIce = false } = {}) {
    const o = this.#offertaSub;
    if (this.#chiuso) return;
    if (o.inCorso || !this.#eventi.puoOffrire()) {
      o.ancora = true;
      if (riavviaIce) o.riavviaIce = true;
      return;
    }
    o.inCorso = true;
    o.ancora = false;
    const riavvio = riavviaIce || o.riavviaIce;
    o.riavviaIce = false;
    try {
      await this.#sub.setLocalDescription(await this.#sub.createOffer({ iceRestart: riavvio }));
      o.id++;
      o.sdp = inattiveNonRifiutate(this.#sub.localDescription.sdp);
      this.#eventi.offertaAbbonato(o.sdp, o.id, this.#midVersoTraccia());
    } catch (e) {
      o.inCorso = false;
      throw e;
    }
  }

  // After a resume: an offer whose answer may have been lost is sent again, pending changes go out.
  riprendiNegoziazione({ riavviaIce }) {
    const o = this.#offertaSub;
    if (o.inCorso && o.sdp) {
      this.#eventi.offertaAbbonato(o.sdp, o.id, this.#midVersoTraccia());
      if (riavviaIce) o.riavviaIce = o.ancora = true;
      return;
    }
    if (riavviaIce || o.ancora) this.negoziaAbbonato({ riavviaIce }).catch(() => {});
  }

  async rispostaAbbonato(sdp, id) {
    const o = this.#offertaSub;
    if (this.#chiuso || !o.inCorso || id !== o.id) return;
    try {
      await this.#sub.setRemoteDescription({ type: 'answer', sdp });
    } finally {
      o.inCorso = false;
    }
    if (o.ancora) await this.negoziaAbbonato();
  }

  inviaDati(tipo, byte) {
    const canale = this.#canaliSub[tipo];
    if (!canale || canale.readyState !== 'open') return false;
    try {
      canale.send(byte);
      return true;
    } catch {
      return false;
    }
  }

  async chiudi() {
    if (this.#chiuso) return;
    this.#chiuso = true;
    this.#invii.clear();
    await Promise.allSettled([this.#sub.close(), this.#pub?.close()]);
  }
}

// Of a simulcast publication only one layer is forwarded: the lowest, which the sender keeps up
// whatever its bandwidth estimate.
function sceltaLivello(receiver) {
  const perRid = receiver.trackByRID ?? {};
  for (const rid of ['q', 'h', 'f']) if (perRid[rid]) return perRid[rid];
  const rid = Object.keys(perRid)[0];
  return rid ? perRid[rid] : null;
}

// werift writes an inactive section (an ended subscription) with port 0, which means rejected;
// when that section is the first of the BUNDLE group the browser refuses the whole offer. It
// goes out as what it is: inactive, still bundled.
export function inattiveNonRifiutate(sdp) {
  const [testa, ...sezioni] = sdp.split(/(?=\r?\nm=)/);
  return (
    testa +
    sezioni.map((s) => (/\r?\na=inactive\b/.test(s) ? s.replace(/^(\r?\nm=\S+) 0 /, '$1 9 ') : s)).join('')
  );
}

// The mids of the media sections that an SDP offer sends on.
export function midInviati(sdp) {
  const attivi = new Set();
  for (const sezione of sdp.split(/\r?\nm=/).slice(1)) {
    const porta = sezione.split(' ')[1];
    const mid = /\r?\na=mid:(\S+)/.exec(sezione)?.[1];
    const direzione = /\r?\na=(sendrecv|sendonly|recvonly|inactive)\b/.exec(sezione)?.[1] ?? 'sendrecv';
    if (mid && porta !== '0' && (direzione === 'sendrecv' || direzione === 'sendonly')) attivi.add(mid);
  }
  return attivi;
}
