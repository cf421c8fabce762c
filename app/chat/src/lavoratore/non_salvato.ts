// A call whose result stands although its files did not reach storage: the answer says so.
export const SEGNO_NON_SALVATO = '"nonSalvato":true}';

export function conNonSalvato(r: string): string {
  const t = r.trim();
  if (!t.startsWith('{') || !t.endsWith('}')) return JSON.stringify({ risposta: r, nonSalvato: true });
  return t === '{}' ? `{${SEGNO_NON_SALVATO}` : `${t.slice(0, -1)},${SEGNO_NON_SALVATO}`;
}

export const nonSalvato = (r: string): boolean => r.endsWith(SEGNO_NON_SALVATO);
