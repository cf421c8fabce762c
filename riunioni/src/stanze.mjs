// All rooms of this server, keyed by call id. A room exists while someone is in it.
import { Stanza } from './stanza.mjs';

export const MAX_STANZE = 500;

export class Stanze {
  #stanze = new Map();

  constructor(registro) {
    this.registro = registro;
  }

  trova(nome) {
    return this.#stanze.get(nome) ?? null;
  }

  // The room for a join; null when the server is full.
  perEntrare(nome) {
    let s = this.#stanze.get(nome);
    if (s) return s.piena ? null : s;
    if (this.#stanze.size >= MAX_STANZE) return null;
    s = new Stanza(nome, { registro: this.registro, suVuota: (x) => this.#togli(x) });
    this.#stanze.set(nome, s);
    this.registro('stanza', { stanza: nome, stanze: this.#stanze.size });
    return s;
  }

  #togli(s) {
    if (this.#stanze.get(s.nome) === s) this.#stanze.delete(s.nome);
  }

  chiudiTutte() {
    for (const s of [...this.#stanze.values()]) s.chiudi();
  }

  get pieno() {
    return this.#stanze.size >= MAX_STANZE;
  }
}
