// The conversation view's rules: what a message offers, the day stamps, the status line,
// mention proposals and the timer line. Pure, so that they can be tested on their own.
import { giorno, ora } from '../elenco/regole_elenco';
import type { Messaggio } from './tipi';

export const MODIFICA_MS = 900_000;             // 15 minutes
export const ELIMINA_TUTTI_MS = 216_000_000;    // 60 hours, as the core accepts it
export const MASSIMO_INOLTRI = 5;
export const PAGINA = 100;

const haTesto = (m: Messaggio) => typeof m.testo === 'string' && m.testo.trim() !== '';

export function puoModificare(m: Messaggio, adesso: number, salvati: boolean, scrivibile: boolean): boolean {
  if (!m.mio || m.eliminato || !scrivibile || m.tipo === 'sistema') return false;
  if (m.tipo !== 'testo' && !haTesto(m)) return false;
  return salvati || adesso - (m.ts ?? 0) < MODIFICA_MS;
}

// Up to and including 60 hours: the core refuses only after that.
export function puoEliminarePerTutti(m: Messaggio, adesso: number, salvati: boolean): boolean {
  return !!m.mio && !m.eliminato && !salvati && m.tipo !== 'sistema' && adesso - (m.ts ?? 0) <= ELIMINA_TUTTI_MS;
}


export function stessoGiorno(a: number, b: number): boolean {
  return giorno(new Date(a)) === giorno(new Date(b));
}

// "Oggi · 14 DIC", "Ieri · 13 DIC", older days with the weekday and the long month.
export function stampaGiorno(ts: number, adesso: number, locale: string, oggi: string, ieri: string): string {
  const d = new Date(ts);
  const giorni = Math.round((giorno(new Date(adesso)) - giorno(d)) / 86_400_000);
  if (giorni === 0 || giorni === 1) {
    const breve = `${String(d.getDate()).padStart(2, '0')} ${d.toLocaleDateString(locale, { month: 'short' }).replace(/\./g, '').toUpperCase()}`;
    return `${giorni === 0 ? oggi : ieri} · ${breve}`;
  }
  return d.toLocaleDateString(locale, { weekday: 'long', day: 'numeric', month: 'long' });
}

export const oraMessaggio = (ts: number | undefined) => (ts ? ora(new Date(ts)) : '');

// "@ada" typed at the end after a space or at the start: the partial name, else null.
export function menzioneInCorso(testo: string): string | null {
  const m = /(?:^|\s)@([\p{L}\p{N}_.]*)$/u.exec(testo);
  return m ? m[1] : null;
}

export interface Membro {
  id: string;
  nome: string;
}

export function proposteMenzione(parziale: string, membri: Membro[], io: string): Membro[] {
  const p = parziale.toLowerCase();
  return membri.filter((m) => m.id !== io && m.nome.toLowerCase().startsWith(p)).slice(0, 5);
}

// Replaces the partial name at the end with "@" + name and a space.
export function scegliMenzione(testo: string, nome: string): string {
  return testo.replace(/@([\p{L}\p{N}_.]*)$/u, `@${nome} `);
}

// The mentions chosen whose "@" + name is still in the text.
export function menzioniRimaste(testo: string, scelte: Map<string, string>): string[] {
  return [...scelte].filter(([, nome]) => testo.includes(`@${nome}`)).map(([id]) => id);
}

export function primoIndirizzo(testo: string): string | null {
  const m = /https?:\/\/[^\s<>"]+/i.exec(testo);
  return m ? m[0].replace(/[).,;:!?'"»]+$/, '') : null;
}

// The timer line's duration; its unit words stay Italian.
export function durataTimer(secondi: number): string {
  if (secondi >= 86_400) {
    const g = Math.round(secondi / 86_400);
    return `${g} ${g === 1 ? 'giorno' : 'giorni'}`;
  }
  if (secondi >= 3_600) {
    const o = Math.round(secondi / 3_600);
    return `${o} ${o === 1 ? 'ora' : 'ore'}`;
  }
  return `${Math.round(secondi / 60)} minuti`;
}

export const cambioCodice = (testo: string) => testo.includes('codice di sicurezza') && testo.includes('cambiato');

// The messages of an older page joined before the shown ones, without repeats.
export function unisciPagina(vecchi: Messaggio[], nuovi: Messaggio[]): Messaggio[] {
  const visti = new Set(nuovi.map((m) => m.id));
  return [...vecchi.filter((m) => !visti.has(m.id)), ...nuovi];
}

export const EMOJI_KIND: Record<string, string> = {
  foto: '📷', vocale: '🎤', file: '📄', video: '🎥', videomessaggio: '📹', adesivo: '☺', gif: '🎞',
};

export const ALTRE_EMOJI = [
  '😀', '😁', '😅', '🤣', '😊', '😇', '🙂', '😉', '😌', '😘', '😜', '🤪',
  '🤩', '🥰', '😏', '😒', '🙄', '😬', '😔', '😭', '😱', '😤', '🤯', '🥶',
  '🤝', '👌', '✌️', '🤞', '💯', '✨', '⭐', '🌈', '🍀', '🎁', '🏆', '🚀',
];

// The topic filter: "tutti", "" for the general topic, or a topic's id; one that no longer
// exists falls back to "tutti".
export function filtroValido(filtro: string, argomenti: { id: string }[]): string {
  if (filtro === 'tutti' || filtro === '') return filtro;
  return argomenti.some((a) => a.id === filtro) ? filtro : 'tutti';
}

export function nelFiltro(m: Messaggio, filtro: string): boolean {
  if (filtro === 'tutti') return true;
  return (m.argomento ?? '') === filtro;
}
