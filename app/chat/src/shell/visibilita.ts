// The window leaving and returning: the diagnostic line, the privacy veil while hidden
// with the lock on, and locking again after more than 10 s away.
export const RIBLOCCO_MS = 10_000;

export interface AzioniVisibilita {
  bloccoAttivo(): boolean;
  diagnostica(evento: string): void;
  velo(alzato: boolean): void;
  blocca(): void;
  tornata(): void;  // reload, presence, restart the synchronisation
  adesso(): number;
}

export class Visibilita {
  readonly #a: AzioniVisibilita;
  #nascostaDa: number | null = null;

  constructor(azioni: AzioniVisibilita) {
    this.#a = azioni;
  }

  cambia(visibile: boolean): void {
    const a = this.#a;
    if (!visibile) {
      a.diagnostica('app in background');
      this.#nascostaDa = a.adesso();
      if (a.bloccoAttivo()) a.velo(true);
      return;
    }
    a.diagnostica('app attiva');
    a.velo(false);
    if (a.bloccoAttivo() && this.#nascostaDa !== null && a.adesso() - this.#nascostaDa > RIBLOCCO_MS) a.blocca();
    this.#nascostaDa = null;
    a.tornata();
  }
}
