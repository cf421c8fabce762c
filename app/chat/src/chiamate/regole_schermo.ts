// What the call screen says and how it lays out, apart from drawing: the status text, the
// quality bars, the postmark, the grid pages and the speaker that stays main.
import type { Chiamata } from './strato';

type Traduci = (testo: string, ...valori: string[]) => string;

export function durata(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function testoStato(c: Chiamata, ricollego: boolean, adesso: number, t: Traduci): string {
  if (c.fase === 'arriva') {
    if (c.gruppo && c.da) return t('{0} ti chiama · {1}', c.da, c.video ? t('video') : t('voce'));
    return c.video ? t('Videochiamata in arrivo') : t('Chiamata vocale in arrivo');
  }
  if (c.fase === 'finita') return t(c.motivo || 'Chiamata terminata');
  if (ricollego) return t('Riconnessione…');
  if (c.fase === 'squilla') return c.gruppo ? t('Chiamata di gruppo: squilla…') : t('Squilla…');
  if (c.fase === 'connetto' || c.inizio === undefined) return t('Connessione cifrata…');
  return durata(adesso - c.inizio);
}

// The client's connection quality as bars: excellent 3, good 2, poor 1, anything else 0.
export function barre(qualita: string): number {
  return qualita === 'excellent' ? 3 : qualita === 'good' ? 2 : qualita === 'poor' ? 1 : 0;
}

export const lineaDebole = (qualita: string) => qualita === 'poor' || qualita === 'lost';

const ROMANI = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X', 'XI', 'XII'];

// The postmark of an incoming call: day · month in Roman numerals · two-digit year.
export function timbro(d: Date): string {
  return `${d.getDate()} · ${ROMANI[d.getMonth()]} · ${String(d.getFullYear() % 100).padStart(2, '0')}`;
}

export const LARGHEZZA_GRIGLIA_GRANDE = 900;

export function perPagina(larghezza: number): number {
  return larghezza >= LARGHEZZA_GRIGLIA_GRANDE ? 9 : 4;
}

export function pagine(persone: number, larghezza: number): number {
  return Math.max(1, Math.ceil(persone / perPagina(larghezza)));
}

// A swipe turns the page when it is longer than 40 px and more horizontal than vertical.
export function verso(dx: number, dy: number): -1 | 0 | 1 {
  if (Math.abs(dx) <= 40 || Math.abs(dx) <= Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}

export const RESTA_PRIMO_MS = 1500;

// The main tile of the speaker view: a new loudest speaker takes it only after staying
// first for 1.5 s.
export class Relatore {
  #principale?: string;
  #candidato?: { id: string; da: number };

  scegli(primo: string | undefined, presenti: readonly string[], adesso: number): string | undefined {
    if (this.#principale && !presenti.includes(this.#principale)) this.#principale = undefined;
    if (primo && primo !== this.#principale) {
      if (!this.#principale) this.#principale = primo;
      else if (this.#candidato?.id !== primo) this.#candidato = { id: primo, da: adesso };
      else if (adesso - this.#candidato.da >= RESTA_PRIMO_MS) this.#principale = primo;
    } else this.#candidato = undefined;
    return this.#principale ?? presenti[0];
  }
}
