// Interface language and the two translation functions: one for the interface's own
// Italian texts, one for texts that come from the core.
import { INGLESE, MODELLI_INGLESE } from './inglese';

export type Lingua = 'it' | 'en';

function linguaDelBrowser(): Lingua {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  const scelta = (nav?.languages?.[0] ?? nav?.language ?? 'it').toLowerCase();
  return scelta.startsWith('it') ? 'it' : 'en';
}

let lingua: Lingua = linguaDelBrowser();

export function linguaInterfaccia(): Lingua {
  return lingua;
}

// The locale dates and times are written in.
export function localeInterfaccia(): string {
  return lingua === 'it' ? 'it-IT' : 'en-GB';
}

// For tests and for a page that follows a changed browser setting.
export function impostaLingua(nuova: Lingua): void {
  lingua = nuova;
}

function sostituisci(testo: string, argomenti: unknown[]): string {
  return testo.replace(/\{(\d+)\}/g, (_, n: string) => {
    const v = argomenti[Number(n)];
    return v === undefined || v === null ? '' : String(v);
  });
}

export function t(testo: string, ...argomenti: unknown[]): string {
  const base = lingua === 'it' ? testo : (INGLESE[testo] ?? testo);
  return sostituisci(base, argomenti);
}

const UNITA: Record<string, string> = {
  secondi: 'seconds', secondo: 'second', minuti: 'minutes', minuto: 'minute', ore: 'hours',
  ora: 'hour', giorni: 'days', giorno: 'day', settimane: 'weeks', settimana: 'week',
};
const CON_UNITA = new RegExp(`(\\d+) (${Object.keys(UNITA).join('|')})\\b`, 'g');

// Compiled on the first English lookup, then kept: core texts reach every notice and error.
let regole: (readonly [RegExp, string])[] | null = null;

function regoleNucleo(): (readonly [RegExp, string])[] {
  return (regole ??= MODELLI_INGLESE.map(([modello, sostituto]) => [new RegExp(`^(?:${modello})$`, 's'), sostituto] as const));
}

export function tNucleo(testo: string): string {
  if (lingua === 'it') return testo;
  const esatto = INGLESE[testo];
  if (esatto !== undefined) return esatto;
  for (const [re, sostituto] of regoleNucleo()) {
    if (re.test(testo)) return testo.replace(re, sostituto).replace(CON_UNITA, (_, n, u) => `${n} ${UNITA[u]}`);
  }
  return testo;
}
