// Active speakers of a room, from the audio level that each sender writes into its RTP
// header extension (RFC 6464: 0 is loudest, 127 silence). The level rides outside the
// encrypted payload, so this works with end-to-end encryption.
const SOGLIA_DBOV = 50; // louder than -50 dBov counts as speaking
const FINESTRA_MS = 1000;
export const INTERVALLO_PARLANTI_MS = 500;

export class Parlanti {
  #ultimi = new Map(); // participant sid -> { livello (0..1), quando }
  #attivi = new Map(); // participant sid -> livello annunciato

  registra(sid, dbov) {
    if (!Number.isInteger(dbov) || dbov < 0 || dbov > 127 || dbov > SOGLIA_DBOV) return;
    const livello = 10 ** (-dbov / 20);
    const prima = this.#ultimi.get(sid);
    const ora = Date.now();
    if (!prima || ora - prima.quando > FINESTRA_MS || livello > prima.livello) this.#ultimi.set(sid, { livello, quando: ora });
  }

  dimentica(sid) {
    this.#ultimi.delete(sid);
    this.#attivi.delete(sid);
  }

  // The changes since the last call: [{ sid, level, active }], or an empty list.
  cambiamenti() {
    const ora = Date.now();
    const adesso = new Map();
    for (const [sid, { livello, quando }] of this.#ultimi) if (ora - quando <= FINESTRA_MS) adesso.set(sid, livello);
    const cambi = [];
    for (const [sid, livello] of adesso) {
      const prima = this.#attivi.get(sid);
      if (prima === undefined || Math.abs(prima - livello) > 0.1) cambi.push({ sid, level: livello, active: true });
    }
    for (const sid of this.#attivi.keys()) if (!adesso.has(sid)) cambi.push({ sid, level: 0, active: false });
    this.#attivi = adesso;
    return cambi;
  }
}
