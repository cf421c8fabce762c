// One published track fanned out to its subscribers. RTP is forwarded as received: the payload
// (an end-to-end encrypted frame) is never decoded or changed; each subscriber's sender gives the
// packet its own SSRC, payload type and header extensions.
const INTERVALLO_PLI_MS = 500;

export class Inoltro {
  #sorgente = null; // { track, receiver }
  #destinazioni = new Map(); // subscriber sid -> { sender, attiva, nuova, ascolti }
  #ultimoPli = 0;
  #tolto = null;
  #ssrc;

  constructor({ tipo, suLivello } = {}) {
    this.tipo = tipo; // 'audio' | 'video'
    this.suLivello = suLivello; // (level in -dBov) for audio
  }

  collegaSorgente(track, receiver) {
    if (this.#sorgente?.track === track) return;
    this.#tolto?.();
    this.#sorgente = { track, receiver };
    this.#ssrc = undefined;
    const { unSubscribe } = track.onReceiveRtp.subscribe((rtp, estensioni) => this.#inoltra(rtp, estensioni));
    this.#tolto = unSubscribe;
    this.richiediKeyframe(true);
  }

  #inoltra(rtp, estensioni) {
    // A simulcast layer's track learns no SSRC of its own: keyframe requests use the packets'.
    this.#ssrc = rtp.header.ssrc;
    if (this.tipo === 'audio' && this.suLivello) {
      const livello = estensioni?.['urn:ietf:params:rtp-hdrext:ssrc-audio-level'];
      if (livello) this.suLivello(livello.level);
    }
    for (const d of this.#destinazioni.values()) {
      if (!d.attiva) continue;
      const copia = rtp.clone();
      copia.header.extensions = [];
      // A sender used before for another track goes on from where it stopped (werift keeps its
      // last sequence number; without one the sender is fresh and needs nothing).
      if (d.nuova) {
        d.nuova = false;
        if (d.sender.sequenceNumber !== undefined) d.sender.replaceRTP(copia.header, true);
      }
      d.sender.sendRtp(copia).catch(() => {});
    }
  }

  aggiungi(sid, sender) {
    this.rimuovi(sid);
    // A new subscriber can only decode from a keyframe: ask the publisher for one at once,
    // and again when the subscriber's own transport is up.
    const ascolti = [
      sender.onReady.subscribe(() => this.richiediKeyframe(true)),
      sender.onPictureLossIndication.subscribe(() => this.richiediKeyframe()),
    ];
    this.#destinazioni.set(sid, { sender, attiva: true, nuova: true, ascolti });
    this.richiediKeyframe(true);
  }

  // The sender may serve another track later: our listeners leave with us.
  rimuovi(sid) {
    const d = this.#destinazioni.get(sid);
    if (!d) return;
    for (const a of d.ascolti) a.unSubscribe();
    this.#destinazioni.delete(sid);
  }

  attiva(sid, attiva) {
    const d = this.#destinazioni.get(sid);
    if (!d || d.attiva === attiva) return;
    d.attiva = attiva;
    if (attiva) this.richiediKeyframe(true);
  }

  // Keyframe requests from many subscribers are merged, so a publisher is not flooded.
  richiediKeyframe(subito = false) {
    if (this.tipo !== 'video' || !this.#sorgente) return;
    const ora = Date.now();
    if (!subito && ora - this.#ultimoPli < INTERVALLO_PLI_MS) return;
    this.#ultimoPli = ora;
    const ssrc = this.#sorgente.track.ssrc ?? this.#ssrc;
    if (ssrc === undefined) return;
    this.#sorgente.receiver.sendRtcpPLI(ssrc).catch(() => {});
  }

  chiudi() {
    this.#tolto?.();
    this.#tolto = null;
    this.#sorgente = null;
    for (const sid of [...this.#destinazioni.keys()]) this.rimuovi(sid);
  }
}
