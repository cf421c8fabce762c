// One signalling websocket: decodes the client's SignalRequests, encodes our SignalResponses,
// answers pings, and bounds what a client may send.
import { Pong, SignalRequest, SignalResponse, protoInt64 } from '@livekit/protocol';

export const MAX_MESSAGGIO = 256 * 1024;
export const INTERVALLO_PING_S = 5;
export const ATTESA_PING_S = 15;
const MAX_MESSAGGI_AL_SECONDO = 200;
const MAX_ERRORI = 5;

export class Connessione {
  #ws;
  #json = false;
  #suRichiesta = () => {};
  #suChiusa = () => {};
  #finestra = { inizio: 0, conteggio: 0 };
  #errori = 0;
  #timerSilenzio = null;
  #chiusa = false;

  constructor(ws) {
    this.#ws = ws;
    ws.on('message', (dati, binario) => this.#ricevi(dati, binario));
    ws.on('close', (codice) => this.#chiudi(`ws chiuso (${codice})`));
    ws.on('error', () => this.#chiudi('ws in errore'));
    this.#armaSilenzio();
  }

  // suRichiesta(caso, valore); suChiusa(motivo)
  collega({ suRichiesta, suChiusa }) {
    this.#suRichiesta = suRichiesta;
    this.#suChiusa = suChiusa;
  }

  get aperta() {
    return !this.#chiusa && this.#ws.readyState === this.#ws.OPEN;
  }

  // A client that stays silent past the ping timeout has lost its connection.
  #armaSilenzio() {
    clearTimeout(this.#timerSilenzio);
    this.#timerSilenzio = setTimeout(() => this.termina('nessun ping'), ATTESA_PING_S * 1000);
    this.#timerSilenzio.unref?.();
  }

  #ricevi(dati, binario) {
    if (this.#chiusa) return;
    const ora = Date.now();
    if (ora - this.#finestra.inizio >= 1000) this.#finestra = { inizio: ora, conteggio: 0 };
    if (++this.#finestra.conteggio > MAX_MESSAGGI_AL_SECONDO) return this.termina('troppi messaggi');
    this.#armaSilenzio();
    let richiesta;
    try {
      if (binario) {
        richiesta = SignalRequest.fromBinary(dati instanceof Buffer ? dati : Buffer.concat(dati));
      } else {
        this.#json = true;
        richiesta = SignalRequest.fromJsonString(dati.toString('utf8'), { ignoreUnknownFields: true });
      }
    } catch {
      if (++this.#errori > MAX_ERRORI) this.termina('messaggi illeggibili');
      return;
    }
    const m = richiesta.message;
    if (!m?.case) return;
    if (m.case === 'ping') return this.invia('pong', m.value);
    if (m.case === 'pingReq') {
      return this.invia('pongResp', new Pong({ lastPingTimestamp: m.value.timestamp, timestamp: protoInt64.parse(Date.now()) }));
    }
    try {
      this.#suRichiesta(m.case, m.value);
    } catch (e) {
      // One bad request never takes the server down; a client that keeps failing is dropped.
      if (++this.#errori > MAX_ERRORI) this.termina('richieste non valide');
    }
  }

  invia(caso, valore) {
    if (!this.aperta) return false;
    const risposta = new SignalResponse({ message: { case: caso, value: valore } });
    this.#ws.send(this.#json ? risposta.toJsonString() : risposta.toBinary());
    return true;
  }

  // A clean close, after the last message went out.
  chiudi(motivo = 'chiusura') {
    if (this.#chiusa) return;
    this.#ws.close(1000, motivo.slice(0, 100));
    this.#chiudi(motivo);
  }

  // An abrupt drop, as a lost network would do.
  termina(motivo) {
    this.#ws.terminate();
    this.#chiudi(motivo);
  }

  #chiudi(motivo) {
    if (this.#chiusa) return;
    this.#chiusa = true;
    clearTimeout(this.#timerSilenzio);
    this.#suChiusa(motivo);
  }
}
