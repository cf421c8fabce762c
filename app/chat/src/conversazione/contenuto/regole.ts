// What a bubble's content reads from a message, checked field by field (attachments and
// structured content come from peers), and the small sums its pieces make.
import { localeInterfaccia, t } from '../../lingua/lingua';

export const MASSIMO_ALLEGATO = 26_214_400;
export const LATO_FOTO = 2048;
export const QUALITA_FOTO = 0.85;
export const BARRE_ONDA = 32;
export const LIVELLO_MASSIMO = 31;
const MAX_NOME = 255;
const MAX_TESTO = 1000;
const MAX_OPZIONI = 12;
const MAX_VOTANTI = 500;
const MAX_ONDA = 512;
// A base-64 JPEG preview is small; a larger one is not shown.
const MAX_ANTEPRIMA = 200_000;

type Oggetto = Record<string, unknown>;

function oggetto(v: unknown): v is Oggetto {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function testo(v: unknown, max = MAX_TESTO): string {
  return typeof v === 'string' ? [...v.slice(0, max * 2)].slice(0, max).join('') : '';
}

function numero(v: unknown, da = -Infinity, a = Infinity): number | null {
  return typeof v === 'number' && Number.isFinite(v) && v >= da && v <= a ? v : null;
}

function intero(v: unknown, da = 0, a = Number.MAX_SAFE_INTEGER): number {
  const n = numero(v, da, a);
  return n === null ? 0 : Math.floor(n);
}

const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

export function base64Valido(v: unknown, max = MAX_ANTEPRIMA): v is string {
  return typeof v === 'string' && v.length > 0 && v.length <= max && BASE64.test(v);
}

// A type the browser may use for what it shows: "tipo/sottotipo" of plain characters.
export function mimeSicuro(v: unknown, prefissi: readonly string[] = ['image/', 'video/', 'audio/']): string {
  const m = typeof v === 'string' ? v.split(';')[0].trim().toLowerCase() : '';
  if (!/^[a-z0-9.+-]{1,40}\/[a-z0-9.+-]{1,80}$/.test(m)) return 'application/octet-stream';
  return prefissi.some((p) => m.startsWith(p)) ? m : 'application/octet-stream';
}

export type TipoAllegato = 'foto' | 'file' | 'video' | 'vocale' | 'tondo' | 'adesivo' | 'gif';
const TIPI: readonly TipoAllegato[] = ['foto', 'file', 'video', 'vocale', 'tondo', 'adesivo', 'gif'];

export interface Allegato {
  tipo: TipoAllegato;
  nome: string;
  mime: string;
  byte: number;
  durata: number | null;   // ms, when known
  onda: number[] | null;
  anteprima: string | null;  // base-64 JPEG
  unaVolta: boolean;
  visto: boolean;
  grande: boolean;
  pezzi: number;
}

// Levels outside 0..31 count as silence; a list that is not one is no waveform.
function onda(v: unknown): number[] | null {
  if (!Array.isArray(v) || v.length === 0) return null;
  return v.slice(0, MAX_ONDA).map((l) => {
    const n = numero(l, 0, LIVELLO_MASSIMO);
    return n === null ? 0 : Math.round(n);
  });
}

export function leggiAllegato(v: unknown): Allegato | null {
  if (!oggetto(v)) return null;
  const tipo = TIPI.find((x) => x === v.tipo);
  if (!tipo) return null;
  const durata = numero(v.durata, 0, 24 * 3600 * 1000);
  return {
    tipo,
    nome: testo(v.nome, MAX_NOME),
    mime: typeof v.mime === 'string' ? v.mime.slice(0, 200) : '',
    byte: intero(v.byte),
    durata: durata === null ? null : Math.round(durata),
    onda: onda(v.onda),
    anteprima: base64Valido(v.anteprima) ? v.anteprima : null,
    unaVolta: v.unaVolta === true || v.una_volta === true,
    visto: v.visto === true,
    grande: v.grande === true,
    pezzi: intero(v.pezzi),
  };
}

export interface Risposte {
  opzioni: string[];
  conti: number[];
  miei: number[];
  votanti: number;
  chi: string[][];
}

export type Extra =
  | { k: 'link'; url: string; titolo: string; descrizione: string; sito: string; immagine: string | null }
  | ({ k: 'sondaggio'; domanda: string; multiple: boolean } & Risposte)
  | ({ k: 'evento'; titolo: string; quando: number; luogo: string } & Risposte)
  | { k: 'posizione'; lat: number; lon: number; acc: number | null; nome: string }
  | { k: 'posizione_live'; lat: number; lon: number; acc: number | null; nome: string; fino: number; agg: number; fermata: boolean }
  | { k: 'contatto'; id: string; nome: string; nomeUtente: string };

export const OPZIONI_EVENTO = ['Ci sono', 'Forse', 'Non ci sono'];

function risposte(v: Oggetto, predefinite: readonly string[] = []): Risposte | null {
  const grezze = Array.isArray(v.opzioni) ? v.opzioni : predefinite;
  const opzioni = grezze.slice(0, MAX_OPZIONI).map((o) => testo(o, 100));
  if (opzioni.length < 2) return null;
  const conti = opzioni.map((_, i) => (Array.isArray(v.conti) ? intero(v.conti[i], 0, 1e9) : 0));
  const miei = Array.isArray(v.miei)
    ? [...new Set(v.miei.filter((i): i is number => Number.isInteger(i) && i >= 0 && i < opzioni.length))]
    : [];
  const chi = opzioni.map((_, i) => {
    const nomi = Array.isArray(v.chi) ? v.chi[i] : undefined;
    return Array.isArray(nomi) ? nomi.slice(0, MAX_VOTANTI).filter((n) => typeof n === 'string' && n).map((n) => testo(n, 64)) : [];
  });
  const votanti = numero(v.votanti, 0, 1e9);
  return {
    opzioni,
    conti,
    miei,
    chi,
    votanti: votanti === null ? new Set(chi.flat()).size : Math.floor(votanti),
  };
}

// Only a JPEG carried in the message: an address would tell a site who looks at it.
function immagineLink(v: unknown): string | null {
  if (typeof v !== 'string') return null;
  const prefisso = 'data:image/jpeg;base64,';
  const b64 = v.startsWith(prefisso) ? v.slice(prefisso.length) : v;
  return base64Valido(b64, 400_000) ? `${prefisso}${b64}` : null;
}

function posizione(v: Oggetto) {
  const lat = numero(v.lat, -90, 90);
  const lon = numero(v.lon, -180, 180);
  if (lat === null || lon === null) return null;
  const acc = numero(v.acc, 0, 100_000);
  return { lat, lon, acc: acc || null, nome: testo(v.nome, 120) };
}

export function leggiExtra(v: unknown): Extra | null {
  if (!oggetto(v)) return null;
  switch (v.k) {
    case 'link': {
      const url = testo(v.url, 4000);
      if (!/^https?:\/\/\S/.test(url)) return null;
      return {
        k: 'link', url, titolo: testo(v.titolo, 300), descrizione: testo(v.descrizione, 300), sito: testo(v.sito, 100),
        immagine: immagineLink(v.immagine),
      };
    }
    case 'sondaggio': {
      const r = risposte(v);
      const domanda = testo(v.domanda, 255);
      return r && domanda ? { k: 'sondaggio', domanda, multiple: v.multiple === true, ...r } : null;
    }
    case 'evento': {
      const r = risposte(v, OPZIONI_EVENTO);
      const titolo = testo(v.titolo, 200);
      const quando = intero(v.quando, 1);
      return r && titolo && quando ? { k: 'evento', titolo, quando, luogo: testo(v.luogo, 200), ...r } : null;
    }
    case 'posizione': {
      const p = posizione(v);
      return p && { k: 'posizione', ...p };
    }
    case 'posizione_live': {
      const p = posizione(v);
      return p && { k: 'posizione_live', ...p, fino: intero(v.fino), agg: intero(v.agg), fermata: v.fermata === true };
    }
    case 'contatto': {
      const id = typeof v.id === 'string' && /^[0-9a-f]{1,64}$/.test(v.id) ? v.id : '';
      return id ? { k: 'contatto', id, nome: testo(v.nome, 64), nomeUtente: testo(v.nomeUtente, 64) } : null;
    }
    default:
      return null;
  }
}

// The kinds of structured content a bubble draws itself; with any other the text stands in.
const RESE = new Set(['sondaggio', 'evento', 'posizione', 'posizione_live', 'contatto']);

// The bubble's text shows unless structured content other than a link preview takes its place.
export function mostraTesto(m: { testo?: string; extra?: unknown }): boolean {
  if (!m.testo) return false;
  const k = oggetto(m.extra) ? m.extra.k : undefined;
  return typeof k !== 'string' || !RESE.has(k) || leggiExtra(m.extra) === null;
}

// Numbers as the bubbles write them.

function decimale(n: number): string {
  return n.toLocaleString(localeInterfaccia(), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

export function etichettaByte(n: number): string {
  if (n < 1024) return `${Math.max(0, Math.floor(n))} B`;
  if (n < 1_048_576) return `${Math.round(n / 1024)} KB`;
  return `${decimale(n / 1_048_576)} MB`;
}

export function megabyte(n: number): string {
  return decimale(n / 1_048_576);
}

// m:ss
export function durataTesto(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function oraMinuti(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

// The long weekday, day and long month, " alle " and the time.
export function quandoEvento(ms: number): string {
  const giorno = new Date(ms).toLocaleDateString(localeInterfaccia(), { weekday: 'long', day: 'numeric', month: 'long' });
  return `${giorno}${t(' alle ')}${oraMinuti(ms)}`;
}

// The waveform: each bar the loudest level of its share, 4 px plus up to 24 px.
const ONDA_FISSA = [8, 14, 20, 12, 24, 16, 10, 22, 28, 18, 12, 20, 26, 14, 8, 18];

export function barreOnda(livelli: readonly number[] | null, n = BARRE_ONDA): number[] {
  const altezza = (l: number) => Math.round(4 + (Math.min(LIVELLO_MASSIMO, Math.max(0, l)) / LIVELLO_MASSIMO) * 24);
  if (!livelli || livelli.length === 0) return Array.from({ length: n }, (_, i) => altezza(ONDA_FISSA[i % ONDA_FISSA.length]));
  return Array.from({ length: n }, (_, i) => {
    const da = Math.floor((i * livelli.length) / n);
    const a = Math.max(da + 1, Math.floor(((i + 1) * livelli.length) / n));
    return altezza(Math.max(...livelli.slice(da, a)));
  });
}

export type Velocita = 1 | 1.5 | 2;

export function velocitaDopo(v: Velocita): Velocita {
  return v === 1 ? 1.5 : v === 1.5 ? 2 : 1;
}

export function etichettaVelocita(v: Velocita): string {
  return v === 1.5 ? t('1,5×') : `${v}×`;
}

// Outgoing photos: the longer side at most 2,048 px, never enlarged.
export function misuraFoto(larghezza: number, altezza: number, lato = LATO_FOTO): { larghezza: number; altezza: number } {
  const scala = Math.min(1, lato / Math.max(larghezza, altezza, 1));
  return {
    larghezza: Math.max(1, Math.round(larghezza * scala)),
    altezza: Math.max(1, Math.round(altezza * scala)),
  };
}

// The chosen file's name with ".jpg" in place of its extension.
export function nomeFoto(nome: string): string {
  const base = nome.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
  const punto = base.lastIndexOf('.');
  const radice = punto > 0 ? base.slice(0, punto) : base;
  return `${radice || 'foto'}.jpg`;
}

// Dropped and pasted files: images other than GIF go as photos, anything else as a file.
export function comeFoto(f: { type: string; name: string }): boolean {
  const tipo = f.type.toLowerCase();
  return tipo.startsWith('image/') && tipo !== 'image/gif';
}

// The provisional own bubble of a send.
export function testoInvio(tipo: 'foto' | 'file' | 'video' | 'vocale' | 'tondo', nome = ''): string {
  if (tipo === 'foto') return t('📷 Invio della foto…');
  if (tipo === 'video') return t('🎥 Invio del video…');
  if (tipo === 'vocale') return t('🎤 Invio del vocale…');
  if (tipo === 'tondo') return t('📹 Invio del videomessaggio…');
  return t('📄 Invio di {0}…', nome);
}

// A vote: with several answers the option toggles; with one, the current one is withdrawn
// and another replaces it.
export function scelteDopo(miei: readonly number[], i: number, multiple: boolean): number[] {
  if (multiple) return miei.includes(i) ? miei.filter((x) => x !== i) : [...miei, i].sort((a, b) => a - b);
  return miei.includes(i) ? [] : [i];
}

// An option's bar as a share of all answers.
export function quota(conto: number, conti: readonly number[]): number {
  const totale = Math.max(1, conti.reduce((s, c) => s + c, 0));
  return Math.min(1, conto / totale);
}

export function coordinate(lat: number, lon: number): string {
  return `${lat.toFixed(5)}, ${lon.toFixed(5)}`;
}

export function indirizzoGeo(lat: number, lon: number): string {
  const c = `${lat.toFixed(5)},${lon.toFixed(5)}`;
  return `geo:${c}?q=${c}`;
}

// The first two letters of a name, for a shared contact's avatar.
export function dueLettere(nome: string): string {
  const lettere = [...nome.replace(/^[@+]/, '').trim()].filter((c) => /[\p{L}\p{N}]/u.test(c));
  return lettere.slice(0, 2).join('').toUpperCase() || '?';
}

// Names that read the same in both languages.
const TIPI_NOTI: Record<string, string> = {
  pdf: 'PDF', doc: 'Word', docx: 'Word', odt: 'OpenDocument', ods: 'OpenDocument', odp: 'OpenDocument',
  xls: 'Excel', xlsx: 'Excel', ppt: 'PowerPoint', pptx: 'PowerPoint', txt: 'TXT', csv: 'CSV', zip: 'ZIP',
  '7z': '7-Zip', rar: 'RAR', jpg: 'JPEG', jpeg: 'JPEG', png: 'PNG', gif: 'GIF', webp: 'WebP', mp3: 'MP3',
  mp4: 'MP4', html: 'HTML',
};

// What kind of file a received one is, for the question before opening it: a known kind
// by its last extension, else that extension itself, so that "fattura.pdf.exe" reads
// ".EXE"; empty without one.
export function tipoDelFile(nome: string): string {
  const punto = nome.lastIndexOf('.');
  const estensione = punto > 0 ? nome.slice(punto + 1).toLowerCase() : '';
  if (!estensione || !/^[a-z0-9]{1,10}$/.test(estensione)) return '';
  return TIPI_NOTI[estensione] ?? `.${estensione.toUpperCase()}`;
}
