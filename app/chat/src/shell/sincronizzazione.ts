// The synchronisation driver: one loop at a time (a restart takes a new generation and
// the old loop ends after its pending call), the network report every 120 s, and what
// each answer asks of the shell.
import { ErroreRisposta } from '../ponte/errore';

export interface RisultatoSincronizza {
  occupato?: unknown;
  chiamate?: unknown[];
  notifiche?: { dispositivi?: unknown; testo?: string }[];
  backupDovuto?: unknown;
  chat?: unknown[];
  nuovi?: unknown;
}

export interface AzioniSincronizzazione {
  sincronizza(): Promise<RisultatoSincronizza>;
  rete(): Promise<unknown>;
  backup(): Promise<unknown>;
  chiamate(chiamate: unknown[]): void;
  avviso(testo: string): void;
  novita(): void;  // reload the chat list and raise the view version
  scollegato(): void;
  nonRegistrato(): void;
  dorme(ms: number): Promise<void>;
  adesso(): number;
}

export const INTERVALLO_RETE_MS = 120_000;
export const PAUSA_OCCUPATO_MS = 1000;
export const PAUSA_ERRORE_MS = 3000;

export class Sincronizzazione {
  readonly #a: AzioniSincronizzazione;
  #generazione = 0;
  #ultimaRete = -Infinity;
  #backupInCorso = false;

  constructor(azioni: AzioniSincronizzazione) {
    this.#a = azioni;
  }

  avvia(): Promise<void> {
    return this.#ciclo(++this.#generazione);
  }

  ferma(): void {
    ++this.#generazione;
  }

  async #ciclo(g: number): Promise<void> {
    const a = this.#a;
    while (g === this.#generazione) {
      try {
        if (a.adesso() - this.#ultimaRete > INTERVALLO_RETE_MS) {
          this.#ultimaRete = a.adesso();
          a.rete().catch(() => {});
        }
        const r = await a.sincronizza();
        if (g !== this.#generazione) return;
        if (r.occupato) {
          await a.dorme(PAUSA_OCCUPATO_MS);
          continue;
        }
        if (Array.isArray(r.chiamate) && r.chiamate.length) a.chiamate(r.chiamate);
        for (const n of Array.isArray(r.notifiche) ? r.notifiche : [])
          if (n?.dispositivi && typeof n.testo === 'string') a.avviso(n.testo);
        if (r.backupDovuto && !this.#backupInCorso) {
          this.#backupInCorso = true;
          a.backup()
            .catch(() => {})
            .finally(() => (this.#backupInCorso = false));
        }
        if ((Array.isArray(r.chat) && r.chat.length > 0) || r.nuovi === true) a.novita();
      } catch (e) {
        if (g !== this.#generazione) return;
        if (e instanceof ErroreRisposta && e.dati.scollegato) {
          this.ferma();
          a.scollegato();
          return;
        }
        if (e instanceof ErroreRisposta && e.stato === 401) {
          this.ferma();
          a.nonRegistrato();
          return;
        }
        await a.dorme(PAUSA_ERRORE_MS);
      }
    }
  }
}
