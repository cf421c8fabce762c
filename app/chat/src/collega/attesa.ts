// The wait for the phone's decision after the link code is shown: long polls until the
// code's validity (plus 5 s of grace) runs out.
export type Esito = 'approvato' | 'negato' | 'scaduto' | 'lasciato';

export const MARGINE_MS = 5_000;
export const PAUSA_ERRORE_MS = 2_000;

export interface AzioniAttesa {
  attendi(): Promise<{ stato?: unknown }>;
  attivo(): boolean;        // false once the screen was left
  restanti(s: number): void;
  errore(e: unknown): void;
  adesso(): number;
  dorme(ms: number): Promise<void>;
}

export async function attendiDecisione(a: AzioniAttesa, scadenza: number): Promise<Esito> {
  while (a.attivo() && a.adesso() < scadenza + MARGINE_MS) {
    a.restanti(secondiRestanti(scadenza, a.adesso()));
    let stato: unknown;
    try {
      ({ stato } = await a.attendi());
    } catch (e) {
      a.errore(e);
      await a.dorme(PAUSA_ERRORE_MS);
      continue;
    }
    if (stato === 'approvato' || stato === 'negato' || stato === 'scaduto') return stato;
  }
  return a.attivo() ? 'scaduto' : 'lasciato';
}

export function secondiRestanti(scadenza: number, adesso: number): number {
  return Math.max(0, Math.ceil((scadenza - adesso) / 1000));
}

// M:SS
export function minutiSecondi(s: number): string {
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
