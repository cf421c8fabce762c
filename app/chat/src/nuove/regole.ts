// What the panels that start a conversation read from the core, checked field by field
// (the person search passes on the server's answer as it came), and the texts they build.
import { t } from '../lingua/lingua';
import { ErroreRisposta } from '../ponte/errore';

export type Persona = { id: string; nome: string };

export interface Trovato {
  id: string;
  numero: string | null;
  nomeUtente: string | null;
  ufficiale: boolean;
}

export interface IscrittoRubrica extends Trovato {
  nome: string;
}

export interface NonIscritto {
  nome: string;
  numero: string;
}

export interface GruppoCollegabile {
  id: string;
  nome: string;
  foto?: string;
}

// Longest text a name read from an answer keeps on screen.
const MAX_NOME = 200;
export const MAX_INVITABILI = 200;
export const SOGLIA_FILTRO_INVITABILI = 12;
// A number with its prefix and spacing, or "@" and a user name of at most 32 characters.
export const MAX_RICERCA = 40;
export const MIN_RICERCA = 3;

type Oggetto = Record<string, unknown>;

function oggetto(v: unknown): v is Oggetto {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function nonValida(): ErroreRisposta {
  return new ErroreRisposta({ errore: 'risposta del server non valida', stato: 0 });
}

// The same rule the core applies to account ids.
export function idValido(v: unknown): v is string {
  return typeof v === 'string' && /^[0-9A-Za-z_-]{1,64}$/.test(v);
}

export function nomeUtenteValido(v: unknown): string | null {
  return typeof v === 'string' && /^[a-z0-9_.]{3,32}$/.test(v) ? v : null;
}

function numeroValido(v: unknown): string | null {
  return typeof v === 'string' && /^\+[1-9]\d{6,14}$/.test(v) ? v : null;
}

// Control characters out, spaces trimmed, length bounded; "" when nothing is left.
function nomePulito(v: unknown): string {
  if (typeof v !== 'string') return '';
  return [...v.replace(/[\p{Cc}\p{Cf}]/gu, '').trim()].slice(0, MAX_NOME).join('');
}

function trovatoDa(o: Oggetto): Trovato | null {
  if (!idValido(o.id)) return null;
  return {
    id: o.id,
    numero: numeroValido(o.numero),
    nomeUtente: nomeUtenteValido(o.nomeUtente),
    ufficiale: o.ufficiale === true,
  };
}

// The answer of `cerca`; anything without a usable account id is refused.
export function leggiTrovato(r: unknown): Trovato {
  const trovato = oggetto(r) ? trovatoDa(r) : null;
  if (!trovato) throw nonValida();
  return trovato;
}

// The name a found person goes by: the number, else "@" and the user name, else what was typed.
export function nomeTrovato(t: Pick<Trovato, 'numero' | 'nomeUtente'>, scritto: string): string {
  return t.numero ?? (t.nomeUtente ? `@${t.nomeUtente}` : scritto.trim());
}

// The answer of `apri_chat`, `crea_gruppo` or `community_crea`: the chat's id.
export function idChat(r: unknown): string {
  const id = oggetto(r) ? r.id : undefined;
  if (typeof id !== 'string' || !id || id.length > 200) throw nonValida();
  return id;
}

// `contatti`: people with an id and a name, each once.
export function leggiContatti(r: unknown): Persona[] {
  const lista = oggetto(r) && Array.isArray(r.contatti) ? r.contatti : [];
  const visti = new Set<string>();
  const out: Persona[] = [];
  for (const c of lista) {
    if (!oggetto(c) || !idValido(c.id) || visti.has(c.id)) continue;
    visti.add(c.id);
    const nu = nomeUtenteValido(c.nomeUtente);
    out.push({ id: c.id, nome: nomePulito(c.nome) || (nu ? `@${nu}` : c.id) });
  }
  return out;
}

// `rubrica`: who is on Orvena Chat, and whom to invite.
export function leggiRubrica(r: unknown): { trovati: IscrittoRubrica[]; nonIscritti: NonIscritto[] } {
  if (!oggetto(r)) throw nonValida();
  const trovati: IscrittoRubrica[] = [];
  const visti = new Set<string>();
  for (const v of Array.isArray(r.trovati) ? r.trovati : []) {
    const trovato = oggetto(v) ? trovatoDa(v) : null;
    if (!trovato || visti.has(trovato.id)) continue;
    visti.add(trovato.id);
    trovati.push({ ...trovato, nome: nomePulito((v as Oggetto).nome) || nomeTrovato(trovato, trovato.id) });
  }
  const nonIscritti: NonIscritto[] = [];
  for (const v of Array.isArray(r.nonIscritti) ? r.nonIscritti : []) {
    const numero = oggetto(v) ? numeroValido(v.numero) : null;
    if (numero) nonIscritti.push({ nome: nomePulito((v as Oggetto).nome) || numero, numero });
  }
  return { trovati, nonIscritti };
}

// The invitable contacts matching the filter (name or number), at most MAX_INVITABILI.
export function filtraInvitabili(lista: NonIscritto[], filtro: string): NonIscritto[] {
  const f = filtro.trim().toLocaleLowerCase();
  const cifre = f.replace(/[\s()./-]/g, '');
  const scelti = f
    ? lista.filter((c) => c.nome.toLocaleLowerCase().includes(f) || (cifre !== '' && c.numero.includes(cifre)))
    : lista;
  return scelti.slice(0, MAX_INVITABILI);
}

// From `elenco_chat`: the active groups that are in no community and are not channels.
export function gruppiCollegabili(r: unknown): GruppoCollegabile[] {
  const chat = oggetto(r) && Array.isArray(r.chat) ? r.chat : [];
  const out: GruppoCollegabile[] = [];
  for (const c of chat) {
    if (!oggetto(c) || c.tipo !== 'gruppo' || c.attiva !== true || c.canale === true) continue;
    if (c.community !== undefined && c.community !== null && c.community !== '') continue;
    if (typeof c.id !== 'string' || !c.id || c.id.length > 200) continue;
    const g: GruppoCollegabile = { id: c.id, nome: nomePulito(c.nome) || c.id };
    if (typeof c.foto === 'string' && c.foto) g.foto = c.foto;
    out.push(g);
  }
  return out;
}

// "Crea il gruppo" and, once someone is chosen, the group's size with the user.
export function etichettaCrea(scelti: number): string {
  return t('Crea il gruppo{0}', scelti > 0 ? ` (${scelti + 1})` : '');
}

function ids(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : [];
}

// The toast about the people a new group could not take in: `invitati` got the invite
// link in private, `non_aggiunti` did not. Null when everybody was added.
export function avvisoNonAggiunti(r: unknown, nomeDi: (id: string) => string): string | null {
  const o = oggetto(r) ? r : {};
  const frasi: string[] = [];
  const invitati = ids(o.invitati).map(nomeDi);
  const nonAggiunti = ids(o.non_aggiunti).map(nomeDi);
  if (invitati.length === 1)
    frasi.push(t("{0} non può essere aggiunto per la sua privacy: gli abbiamo mandato il link d'invito in privato.", invitati[0]));
  else if (invitati.length > 1)
    frasi.push(t("{0} non possono essere aggiunti per la loro privacy: gli abbiamo mandato il link d'invito in privato.", invitati.join(', ')));
  if (nonAggiunti.length === 1)
    frasi.push(t("{0} non può essere aggiunto per la sua privacy: chiedi a un amministratore di mandargli il link d'invito.", nonAggiunti[0]));
  else if (nonAggiunti.length > 1)
    frasi.push(t("{0} non possono essere aggiunti per la loro privacy: chiedi a un amministratore di mandargli il link d'invito.", nonAggiunti.join(', ')));
  return frasi.length ? frasi.join(' ') : null;
}
