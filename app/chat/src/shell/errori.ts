// The error texts of the screens.
import { t } from '../lingua/lingua';
import { ErroreRisposta } from '../ponte/errore';

export const COMUNE = 'Qualcosa non ha funzionato, riprova.';

// An ErroreRisposta shows its (translated) message; anything else the common text and
// the start of its own message.
export function testoErrore(e: unknown): string {
  if (e instanceof ErroreRisposta) return e.message;
  const m = e instanceof Error ? e.message : String(e);
  return `${t(COMUNE)} (${m.slice(0, 80)})`;
}

// Most screens: an ErroreRisposta's message, else the common text alone.
export function testoErroreBreve(e: unknown): string {
  return e instanceof ErroreRisposta ? e.message : t(COMUNE);
}
