// The list's search: 250 ms after the last keystroke, the hidden folder's code first (from
// 4 characters), then the message search. A newer keystroke makes older answers stale.
import { api } from '../ponte';
import { leggiRisultati, type Risultato } from './regole_elenco';

export const ATTESA_RICERCA_MS = 250;

export type EsitoRicerca = { tipo: 'codice' } | { tipo: 'risultati'; risultati: Risultato[] };

export async function cercaOra(testo: string, provaCodice: boolean): Promise<EsitoRicerca> {
  if (provaCodice && testo.length >= 4) {
    const r = (await api.azione('', { a: 'prova_codice', codice: testo }).catch(() => null)) as { ok?: unknown } | null;
    if (r?.ok === true) return { tipo: 'codice' };
  }
  const r = await api.azione('', { a: 'cerca', testo }).catch(() => null);
  return { tipo: 'risultati', risultati: leggiRisultati(r) };
}
