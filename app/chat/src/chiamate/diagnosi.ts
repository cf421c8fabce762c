// The call's diagnostic session: every call event goes to the page's diagnostic log and to
// a buffer of the call's last 400 lines, timed from the session's start. The buffer goes
// to the chat server only when the user turned that on and the server handed out a
// session with the call's token; it holds states, counts and timings, never content.
export const RIGHE_BUFFER = 400;
export const RIGHE_PER_INVIO = 200;
export const OGNI_INVIO_MS = 4000;
export const ULTIMO_INVIO_MS = 1500;

export interface DipendenzeDiagnosi {
  log(riga: string): void;            // the page's diagnostic log
  invia(corpo: string): void;         // fire and forget, to /v1/diag/chiamata
  consenso(): boolean;                // the user's setting
  adesso(): number;
  ogni(ms: number, f: () => void): () => void;  // answers the stop
  dopo(ms: number, f: () => void): () => void;
}

export class DiagnosiChiamata {
  readonly #d: DipendenzeDiagnosi;
  #righe: string[] = [];
  #inizio = 0;
  #invio?: { d: string; cid: string; ferma: () => void };

  constructor(d: DipendenzeDiagnosi) {
    this.#d = d;
  }

  // A new call: an empty buffer, the clock from now, the first line describing it.
  inizia(etichetta: string, cid: string, descrizione: string): void {
    this.#righe = [];
    this.#inizio = this.#d.adesso();
    this.riga(`${etichetta} ${cid.slice(0, 8)} ${descrizione}`);
  }

  riga(testo: string): void {
    this.#d.log(`chiamata: ${testo}`);
    const secondi = ((this.#d.adesso() - this.#inizio) / 1000).toFixed(1);
    this.#righe.push(`+${secondi}s ${testo}`);
    if (this.#righe.length > RIGHE_BUFFER) this.#righe.splice(0, this.#righe.length - RIGHE_BUFFER);
  }

  // The token's `diag`: uploading starts at once, then every 4 s, if the user allows it.
  avviaInvio(diag: unknown, cid: string): void {
    if (typeof diag !== 'string' || !/^[0-9a-f]{32}$/.test(diag) || this.#invio || !this.#d.consenso()) return;
    this.#invio = { d: diag, cid, ferma: () => {} };
    this.#svuota();
    this.#invio.ferma = this.#d.ogni(OGNI_INVIO_MS, () => this.#svuota());
  }

  // The call ended: what is left goes now and 1.5 s later, then uploading stops.
  fine(): void {
    const invio = this.#invio;
    if (!invio) return;
    this.#svuota();
    invio.ferma();
    this.#d.dopo(ULTIMO_INVIO_MS, () => {
      this.#svuota();
      if (this.#invio === invio) this.#invio = undefined;
    });
  }

  #svuota(): void {
    const invio = this.#invio;
    if (!invio || this.#righe.length === 0) return;
    const righe = this.#righe.splice(0, RIGHE_PER_INVIO);
    this.#d.invia(JSON.stringify({ d: invio.d, cid: invio.cid, righe }));
  }
}
