// The address-book check after sign-in: at most once every 20 hours, and only while the
// notices of contacts who join are on.
import { t } from '../lingua/lingua';
import type { Impostazioni } from './impostazioni';

export const INTERVALLO_RUBRICA_MS = 72_000_000;

export interface AzioniRubrica {
  rubrica(): Promise<{ nuovi?: unknown }>;  // silent mode
  notifica(titolo: string, testo: string): void;
  adesso(): number;
}

export async function controllaRubrica(
  imp: Pick<Impostazioni, 'avvisiIscrittiAttivi' | 'leggiUltimoControlloRubrica' | 'salvaUltimoControlloRubrica'>,
  a: AzioniRubrica,
): Promise<void> {
  if (!imp.avvisiIscrittiAttivi()) return;
  const adesso = a.adesso();
  if (adesso - imp.leggiUltimoControlloRubrica() <= INTERVALLO_RUBRICA_MS) return;
  // Written first, so a check that fails is not retried at every start.
  imp.salvaUltimoControlloRubrica(adesso);
  let nuovi: unknown;
  try {
    ({ nuovi } = await a.rubrica());
  } catch {
    return;
  }
  if (!Array.isArray(nuovi)) return;
  for (const voce of nuovi) {
    const nome = typeof voce === 'string' ? voce : (voce as { nome?: unknown })?.nome;
    if (typeof nome === 'string' && nome) a.notifica(t('Orvena Chat'), t('{0} è su Orvena Chat', nome));
  }
}
