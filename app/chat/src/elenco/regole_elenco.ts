// What the chat list shows of the core's answer: which chats, the chips, the folder rows,
// times, previews and search highlights. The core's order is kept: nothing here sorts.
import { silenziata } from '../shell/contatore';
import { localeInterfaccia } from '../lingua/lingua';

export interface Ultimo {
  mio?: boolean;
  stato?: number;
  da?: string;
  tipo?: string;
  testo?: string;
}

export interface VoceChat {
  id: string;
  nome: string;
  tipo: 'diretta' | 'gruppo' | 'salvati' | string;
  foto?: string;
  nomeUtente?: string;
  ts?: number;
  ultimo?: Ultimo | null;
  scrive?: string;
  nonLetti?: number;
  daLeggere?: boolean;
  silenzio?: number;
  fissata?: number;
  archiviata?: boolean;
  preferita?: boolean;
  bloccataChat?: boolean;
  timer?: number;
  avvisoChiave?: boolean;
  verificato?: boolean;
  ufficiale?: boolean;
  presenza?: { online?: boolean } | null;
  canale?: boolean;
  bot?: boolean;
  community?: unknown;
  attiva?: boolean;
}

export interface Lista {
  id: string;
  nome: string;
  chat: string[];
}

export interface StatoElenco {
  chat: VoceChat[];
  liste: Lista[];
  bloccateNascoste: boolean;
  codiceBloccate: boolean;
}

// User-timing names: from the core's answer to the list drawn (read by the benchmarks).
export const MARCA_RISPOSTA_ELENCO = 'orvena:elenco-risposta';
export const MISURA_DISEGNO_ELENCO = 'orvena:elenco-disegno';

// One measure per answer; the timeline keeps none of them, an observer reads them.
export function misuraDisegno(): void {
  if (performance.getEntriesByName(MARCA_RISPOSTA_ELENCO, 'mark').length === 0) return;
  performance.measure(MISURA_DISEGNO_ELENCO, MARCA_RISPOSTA_ELENCO);
  performance.clearMarks(MARCA_RISPOSTA_ELENCO);
  performance.clearMeasures(MISURA_DISEGNO_ELENCO);
}

export const ELENCO_VUOTO: StatoElenco = { chat: [], liste: [], bloccateNascoste: false, codiceBloccate: false };

const testo = (v: unknown) => (typeof v === 'string' ? v : '');

// The core's answer, checked: records without an id are dropped, lists keep only ids.
export function leggiElenco(r: unknown): StatoElenco {
  const o = (r && typeof r === 'object' ? r : {}) as Record<string, unknown>;
  const chat = (Array.isArray(o.chat) ? o.chat : []).filter(
    (c): c is VoceChat => !!c && typeof c === 'object' && typeof (c as VoceChat).id === 'string' && (c as VoceChat).id !== '',
  );
  for (const c of chat) c.nome = testo(c.nome);
  const liste = (Array.isArray(o.liste) ? o.liste : [])
    .filter((l): l is Lista => !!l && typeof l === 'object' && typeof (l as Lista).id === 'string')
    .map((l) => ({ id: l.id, nome: testo(l.nome), chat: Array.isArray(l.chat) ? l.chat.filter((x) => typeof x === 'string') : [] }));
  return { chat, liste, bloccateNascoste: o.bloccateNascoste === true, codiceBloccate: o.codiceBloccate === true };
}

// Records equal to the previous answer's keep their old object, so rows that did not
// change are not drawn again.
export function riusaUguali(vecchie: VoceChat[], nuove: VoceChat[]): VoceChat[] {
  const prima = new Map<string, { json: string; voce: VoceChat }>();
  for (const v of vecchie) prima.set(v.id, { json: JSON.stringify(v), voce: v });
  return nuove.map((n) => {
    const p = prima.get(n.id);
    return p && p.json === JSON.stringify(n) ? p.voce : n;
  });
}

// Initials of an avatar without a photo.
export function iniziali(nome: string): string {
  const pulito = nome.replace(/^[@+]/, '').trim();
  if (!pulito) return '?';
  if (/^\p{Nd}/u.test(pulito)) return '#';
  const parole = pulito.split(/\s+/);
  const primo = [...parole[0]][0] ?? '';
  const ultimo = parole.length > 1 ? ([...parole[parole.length - 1]][0] ?? '') : '';
  return (primo + ultimo).toUpperCase();
}

// FNV-1a over the name's UTF-16 units, modulo the seven pairs of the palette.
export function indiceColore(nome: string): number {
  let h = 2166136261;
  for (let i = 0; i < nome.length; i++) {
    h ^= nome.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h % 7;
}

export const nonLetta = (c: VoceChat) => (c.nonLetti ?? 0) > 0 || c.daLeggere === true;

export type Filtro = 'tutte' | 'nonlette' | 'preferite' | 'gruppi' | 'canali' | 'bot' | `L:${string}`;

// What the main list shows; with search text the filter and the archive step aside.
export function chatMostrate(chat: VoceChat[], filtro: Filtro, ricerca: string, liste: Lista[]): VoceChat[] {
  const q = ricerca.trim().toLowerCase();
  const libere = chat.filter((c) => !c.bloccataChat);
  if (q) return libere.filter((c) => c.nome.toLowerCase().includes(q) || testo(c.nomeUtente).toLowerCase().includes(q));
  const lista = filtro.startsWith('L:') ? liste.find((l) => l.id === filtro.slice(2)) : undefined;
  return libere.filter((c) => {
    if (c.archiviata) return false;
    switch (filtro) {
      case 'tutte': return true;
      case 'nonlette': return nonLetta(c);
      case 'preferite': return c.preferita === true;
      case 'gruppi': return c.tipo === 'gruppo' && !c.canale;
      case 'canali': return c.canale === true;
      case 'bot': return c.bot === true;
      default: return lista ? lista.chat.includes(c.id) : false;
    }
  });
}

export interface Chip {
  filtro: Filtro;
  etichetta: string;   // Italian, or a list's own name
  lista?: Lista;
  conteggio?: number;
}

export function chipDi(chat: VoceChat[], liste: Lista[]): Chip[] {
  const nonLette = chat.filter((c) => !c.archiviata && !c.bloccataChat && nonLetta(c)).length;
  const chips: Chip[] = [
    { filtro: 'tutte', etichetta: 'Tutte' },
    { filtro: 'nonlette', etichetta: 'Non lette', conteggio: nonLette || undefined },
    { filtro: 'preferite', etichetta: 'Preferite' },
    { filtro: 'gruppi', etichetta: 'Gruppi' },
  ];
  if (chat.some((c) => c.canale)) chips.push({ filtro: 'canali', etichetta: 'Canali' });
  if (chat.some((c) => c.bot)) chips.push({ filtro: 'bot', etichetta: 'Bot' });
  for (const l of liste) chips.push({ filtro: `L:${l.id}`, etichetta: l.nome, lista: l });
  return chips;
}

export interface Cartelle {
  bloccate: number | null;                                  // the locked folder's row
  archiviate: { numero: number; evidenziata: boolean } | null;
}

export function cartelleDi(chat: VoceChat[], filtro: Filtro, nascoste: boolean, adesso: number): Cartelle {
  const bloccate = chat.filter((c) => c.bloccataChat).length;
  const archiviate = chat.filter((c) => c.archiviata && !c.bloccataChat);
  const nonLette = archiviate.filter((c) => nonLetta(c) && !silenziata(c, adesso)).length;
  return {
    bloccate: bloccate > 0 && !nascoste ? bloccate : null,
    archiviate:
      archiviate.length > 0 && filtro === 'tutte'
        ? nonLette > 0 ? { numero: nonLette, evidenziata: true } : { numero: archiviate.length, evidenziata: false }
        : null,
  };
}

// Midnight of a date's day, and its time as two-digit hour and minute.
export const giorno = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
const dueCifre = (n: number) => String(n).padStart(2, '0');
export const ora = (d: Date) => `${dueCifre(d.getHours())}:${dueCifre(d.getMinutes())}`;

// A row's time: today the hour, yesterday "ieri", within six days the weekday, else day and month.
export function oraElenco(ts: number | undefined, adesso: number, ieri: string): string {
  if (!ts) return '';
  const d = new Date(ts);
  const giorni = Math.round((giorno(new Date(adesso)) - giorno(d)) / 86_400_000);
  if (giorni <= 0) return ora(d);
  if (giorni === 1) return ieri;
  if (giorni <= 6) return d.toLocaleDateString(localeInterfaccia(), { weekday: 'short' });
  return `${dueCifre(d.getDate())}/${dueCifre(d.getMonth() + 1)}`;
}

// A search result's time: today the hour, else day, month and year with two digits each.
export function oraRisultato(ts: number, adesso: number): string {
  const d = new Date(ts);
  if (giorno(d) === giorno(new Date(adesso))) return ora(d);
  return `${dueCifre(d.getDate())}/${dueCifre(d.getMonth() + 1)}/${dueCifre(d.getFullYear() % 100)}`;
}

export interface Pezzo {
  testo: string;
  trovato: boolean;
}

const SEPARATORE = /[^\p{L}\p{N}]+/u;
const LETTERA = /[\p{L}\p{N}]/u;

// The text without accents and in lower case, with where each of its characters came from.
function piegato(testo: string): { piegato: string; da: number[] } {
  let out = '';
  const da: number[] = [];
  for (let i = 0; i < testo.length; ) {
    const cp = testo.codePointAt(i)!;
    const car = String.fromCodePoint(cp);
    const p = car.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
    for (let k = 0; k < p.length; k++) da.push(i);
    out += p;
    i += car.length;
  }
  da.push(testo.length);
  return { piegato: out, da };
}

// The text cut to start 30 characters before the first hit, with every hit marked: a
// query word hits where it begins a word of the text, accents and case aside.
export function evidenzia(testo: string, query: string): Pezzo[] {
  const parole = piegato(query).piegato.split(SEPARATORE).filter(Boolean);
  const { piegato: t, da } = piegato(testo);
  const colpi: [number, number][] = [];
  for (const parola of parole) {
    for (let i = t.indexOf(parola); i >= 0; i = t.indexOf(parola, i + 1)) {
      if (i > 0 && LETTERA.test(t[i - 1])) continue;
      colpi.push([da[i], da[i + parola.length]]);
    }
  }
  colpi.sort((a, b) => a[0] - b[0]);
  const inizio = colpi.length && colpi[0][0] > 30 ? colpi[0][0] - 30 : 0;
  const pezzi: Pezzo[] = [];
  if (inizio > 0) pezzi.push({ testo: '…', trovato: false });
  let cursore = inizio;
  for (const [a, b] of colpi) {
    if (b <= cursore) continue;
    const da0 = Math.max(a, cursore);
    if (da0 > cursore) pezzi.push({ testo: testo.slice(cursore, da0), trovato: false });
    pezzi.push({ testo: testo.slice(da0, b), trovato: true });
    cursore = b;
  }
  if (cursore < testo.length) pezzi.push({ testo: testo.slice(cursore), trovato: false });
  return pezzi;
}

export interface Risultato {
  id: string;
  chat: string;
  mio?: boolean;
  ts?: number;
  testo?: string;
  nomeChat?: string;
  tipoChat?: string;
  nomeDa?: string;
}

export function leggiRisultati(r: unknown): Risultato[] {
  const lista = (r as { risultati?: unknown })?.risultati;
  return (Array.isArray(lista) ? lista : []).filter(
    (x): x is Risultato => !!x && typeof x === 'object' && typeof (x as Risultato).chat === 'string' && typeof (x as Risultato).id === 'string',
  );
}

// ArrowDown/ArrowUp over chats then results, clamped; ArrowUp from nothing goes to the last.
export function muoviEvidenza(attuale: number, verso: 1 | -1, quanti: number): number {
  if (quanti === 0) return -1;
  if (attuale < 0) return verso === 1 ? 0 : quanti - 1;
  return Math.min(quanti - 1, Math.max(0, attuale + verso));
}

export const SECONDI_SILENZIO = { otto: 28_800, settimana: 604_800, sempre: -1, riattiva: 0 } as const;
