// Times in the device list, and when a device counts as active.
export const ATTIVO_MS = 300_000;

const dueCifre = (n: number) => String(n).padStart(2, '0');

// "mai", "oggi alle HH:MM", or day, short month, " alle " and the time; Italian source
// texts, translated by the caller.
export function quando(ms: number | undefined | null, adesso: Date, locale: string): { modello: string; argomenti: string[] } {
  if (!ms || !Number.isFinite(ms)) return { modello: 'mai', argomenti: [] };
  const d = new Date(ms);
  const ora = `${dueCifre(d.getHours())}:${dueCifre(d.getMinutes())}`;
  const oggi = d.getFullYear() === adesso.getFullYear() && d.getMonth() === adesso.getMonth() && d.getDate() === adesso.getDate();
  if (oggi) return { modello: 'oggi alle {0}', argomenti: [ora] };
  const giorno = d.toLocaleDateString(locale, { day: 'numeric', month: 'short' });
  return { modello: '{0} alle {1}', argomenti: [giorno, ora] };
}

export function puntoAcceso(d: { questo?: boolean; inCorso?: boolean; ultimo?: number }, adesso: number): boolean {
  return d.questo === true || d.inCorso === true || (typeof d.ultimo === 'number' && adesso - d.ultimo < ATTIVO_MS);
}
