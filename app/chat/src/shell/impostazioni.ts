// The settings kept in the web view's local storage. The store may be missing, may throw
// on any access, or may hold anything: every read falls back to its default and every
// write is best effort.

export interface Deposito {
  getItem(chiave: string): string | null;
  setItem(chiave: string, valore: string): void;
  removeItem(chiave: string): void;
  readonly length: number;
  key(indice: number): string | null;
}

const PREFISSO = 'divodiDira.';
const VISORE_STORIE = 'orvena.storie.visore';

export type ModoTema = 'sistema' | 'chiaro' | 'scuro';
export interface Tema {
  modo: ModoTema;
  // '' keeps the theme's own accent.
  accento: string;
}

export type Velocita = 1 | 1.5 | 2;

export interface AvvisoCollegamento {
  tipo: 'chat' | 'social';
  nome: string;
  dettaglio: string;
  // The device id, or the id of the social sign-in.
  dispositivo?: string | number;
  chiave: string;
  quando: number;
}

export type VisoreStorie = 'cartolina' | 'aura';

// Per-id entries: large uploads, transcriptions, translations, confirmed mini-apps.
export type FamigliaVoce = 'grandeUri' | 'tr' | 'tt' | 'miniapp';
export type IdVoce<F extends FamigliaVoce> = F extends 'miniapp' ? readonly [chat: string, origine: string] : string;

export const REAZIONI_PREDEFINITE: readonly string[] = ['👍', '❤️', '😂', '😮', '😢', '🙏'];
export const LARGHEZZA_ELENCO = { minima: 300, massima: 520, predefinita: 360 } as const;
export const RIGHE_DIAG = 300;
export const NUOVI_COLLEGAMENTI = 5;
export const EVENTO_NUOVI_COLLEGAMENTI = 'orvena-nuovi-collegamenti';

const MODI: readonly ModoTema[] = ['sistema', 'chiaro', 'scuro'];
const VELOCITA: readonly Velocita[] = [1, 1.5, 2];
const COLORE = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

export function coloreValido(testo: unknown): testo is string {
  return typeof testo === 'string' && COLORE.test(testo);
}

function normalizzaTema(valore: unknown): Tema {
  const v = valore && typeof valore === 'object' ? (valore as Record<string, unknown>) : {};
  const modo = MODI.find((m) => m === v.modo) ?? 'sistema';
  return { modo, accento: coloreValido(v.accento) ? v.accento : '' };
}

function reazioniValide(valore: unknown): valore is string[] {
  return Array.isArray(valore) && valore.length === REAZIONI_PREDEFINITE.length
    && valore.every((r) => typeof r === 'string' && r !== '');
}

function avvisoValido(v: unknown): v is AvvisoCollegamento {
  if (!v || typeof v !== 'object') return false;
  const a = v as Record<string, unknown>;
  return (a.tipo === 'chat' || a.tipo === 'social')
    && typeof a.nome === 'string' && typeof a.dettaglio === 'string' && typeof a.chiave === 'string'
    && typeof a.quando === 'number' && Number.isFinite(a.quando)
    && (a.dispositivo === undefined || a.dispositivo === null
      || typeof a.dispositivo === 'string' || typeof a.dispositivo === 'number');
}

// Valid notices only, oldest first, at most the newest few.
function ultimiAvvisi(valore: unknown): AvvisoCollegamento[] {
  if (!Array.isArray(valore)) return [];
  return valore
    .filter(avvisoValido)
    .map((a) => {
      const { dispositivo, ...resto } = a;
      return dispositivo === undefined || dispositivo === null ? resto : { ...resto, dispositivo };
    })
    .sort((x, y) => x.quando - y.quando)
    .slice(-NUOVI_COLLEGAMENTI);
}

function due(n: number, cifre = 2): string {
  return String(n).padStart(cifre, '0');
}

// Local time with milliseconds, as the diagnostic lines carry it.
export function oraDiag(adesso: Date): string {
  return `${due(adesso.getHours())}:${due(adesso.getMinutes())}:${due(adesso.getSeconds())}.${due(adesso.getMilliseconds(), 3)}`;
}

function depositoDelBrowser(): Deposito | undefined {
  return (globalThis as { localStorage?: Deposito }).localStorage;
}

export function creaImpostazioni(deposito: () => Deposito | null | undefined = depositoDelBrowser) {
  function leggiGrezzo(chiave: string): string | null {
    try {
      return deposito()?.getItem(chiave) ?? null;
    } catch {
      return null;
    }
  }
  function scriviGrezzo(chiave: string, valore: string): void {
    try {
      deposito()?.setItem(chiave, valore);
    } catch {
      // A full or blocked store loses the setting; the default applies next time.
    }
  }
  function togliGrezzo(chiave: string): void {
    try {
      deposito()?.removeItem(chiave);
    } catch {
      // As for writes.
    }
  }
  const leggi = (chiave: string) => leggiGrezzo(PREFISSO + chiave);
  const scrivi = (chiave: string, valore: string) => scriviGrezzo(PREFISSO + chiave, valore);
  const togli = (chiave: string) => togliGrezzo(PREFISSO + chiave);

  function leggiJson(chiave: string): unknown {
    const testo = leggi(chiave);
    if (testo === null) return undefined;
    try {
      return JSON.parse(testo);
    } catch {
      return undefined;
    }
  }

  function chiaveVoce<F extends FamigliaVoce>(famiglia: F, id: IdVoce<F>): string {
    return `${famiglia}.${typeof id === 'string' ? id : JSON.stringify(id)}`;
  }

  const leggiDiag = (): string[] => {
    const v = leggiJson('diag');
    return Array.isArray(v) ? v.filter((r): r is string => typeof r === 'string').slice(-RIGHE_DIAG) : [];
  };

  const leggiNuoviCollegamenti = (): AvvisoCollegamento[] => ultimiAvvisi(leggiJson('nuoviCollegamenti'));
  // The banner re-reads the list on this event.
  const salvaNuoviCollegamenti = (lista: readonly AvvisoCollegamento[]): void => {
    scrivi('nuoviCollegamenti', JSON.stringify(ultimiAvvisi(lista)));
    if (typeof window !== 'undefined') window.dispatchEvent(new Event(EVENTO_NUOVI_COLLEGAMENTI));
  };

  return {
    leggiTema: (): Tema => normalizzaTema(leggiJson('tema')),
    salvaTema: (tema: Tema): void => scrivi('tema', JSON.stringify(normalizzaTema(tema))),

    leggiReazioni: (): string[] => {
      const v = leggiJson('reazioni');
      return reazioniValide(v) ? v : [...REAZIONI_PREDEFINITE];
    },
    // A list that would be ignored on reading is not written.
    salvaReazioni: (reazioni: readonly string[]): void => {
      if (reazioniValide(reazioni)) scrivi('reazioni', JSON.stringify(reazioni));
    },

    bloccoAttivo: (): boolean => leggi('blocco') === '1',
    impostaBlocco: (attivo: boolean): void => scrivi('blocco', attivo ? '1' : '0'),
    rimuoviBlocco: (): void => togli('blocco'),

    leggiVelocita: (): Velocita => {
      const testo = leggi('velocita');
      return VELOCITA.find((v) => testo !== null && String(v) === testo.trim()) ?? 1;
    },
    salvaVelocita: (velocita: Velocita): void => {
      if (VELOCITA.includes(velocita)) scrivi('velocita', String(velocita));
    },

    leggiDiag,
    diagnostica: (evento: string, adesso: Date = new Date()): void => {
      const righe = leggiDiag();
      righe.push(`${oraDiag(adesso)} ${evento}`);
      scrivi('diag', JSON.stringify(righe.slice(-RIGHE_DIAG)));
    },
    svuotaDiag: (): void => togli('diag'),

    leggiLarghezzaElenco: (): number => {
      const testo = leggi('larghezzaElenco')?.trim() ?? '';
      const n = /^\d+$/.test(testo) ? Number(testo) : NaN;
      return n >= LARGHEZZA_ELENCO.minima && n <= LARGHEZZA_ELENCO.massima ? n : LARGHEZZA_ELENCO.predefinita;
    },
    // Pointer positions are fractional; the stored width is whole pixels.
    salvaLarghezzaElenco: (px: number): void => {
      if (Number.isFinite(px)) scrivi('larghezzaElenco', String(Math.round(px)));
    },

    leggiInvitoDa: (): string | undefined => leggi('invitoDa') || undefined,
    salvaInvitoDa: (valore: string): void => scrivi('invitoDa', valore),
    rimuoviInvitoDa: (): void => togli('invitoDa'),

    segnaBenvenuto: (): void => scrivi('benvenuto', '1'),
    // True once: the welcome flag is consumed when it is read.
    prendiBenvenuto: (): boolean => {
      if (leggi('benvenuto') !== '1') return false;
      togli('benvenuto');
      return true;
    },

    leggiNuoviCollegamenti,
    salvaNuoviCollegamenti,
    aggiungiNuovoCollegamento: (avviso: AvvisoCollegamento): void =>
      salvaNuoviCollegamenti([...leggiNuoviCollegamenti(), avviso]),
    togliNuovoCollegamento: (chiave: string): void =>
      salvaNuoviCollegamenti(leggiNuoviCollegamenti().filter((a) => a.chiave !== chiave)),

    // Whether a call's diagnostic lines may go to the chat server that asks for them.
    diagnosiChiamate: (): boolean => leggi('diagChiamate') === '1',
    salvaDiagnosiChiamate: (si: boolean): void => scrivi('diagChiamate', si ? '1' : '0'),
    avvisiIscrittiAttivi: (): boolean => leggi('avvisiIscritti') !== '0',
    impostaAvvisiIscritti: (attivi: boolean): void => scrivi('avvisiIscritti', attivi ? '1' : '0'),

    leggiUltimoControlloRubrica: (): number => {
      const n = Number(leggi('ultimoControlloRubrica') ?? '');
      return Number.isFinite(n) && n > 0 ? n : 0;
    },
    salvaUltimoControlloRubrica: (ms: number): void => {
      if (Number.isFinite(ms)) scrivi('ultimoControlloRubrica', String(ms));
    },

    avvisoCommentiMostrato: (): boolean => leggi('avvisoCommenti') === '1',
    segnaAvvisoCommenti: (): void => scrivi('avvisoCommenti', '1'),

    // Unlinking and signing out leave nothing of this account on the computer.
    dimenticaTutto: (): void => {
      try {
        const d = deposito();
        if (!d) return;
        const chiavi: string[] = [];
        for (let i = 0; i < d.length; i++) {
          const k = d.key(i);
          if (k !== null && (k.startsWith(PREFISSO) || k === VISORE_STORIE)) chiavi.push(k);
        }
        for (const k of chiavi) d.removeItem(k);
      } catch {
        // A blocked store holds nothing to forget.
      }
    },

    // This one key lives outside the common prefix.
    leggiVisoreStorie: (): VisoreStorie => (leggiGrezzo(VISORE_STORIE) === 'cartolina' ? 'cartolina' : 'aura'),
    salvaVisoreStorie: (visore: VisoreStorie): void => scriviGrezzo(VISORE_STORIE, visore),

    leggiVoce: <F extends FamigliaVoce>(famiglia: F, id: IdVoce<F>): string | undefined =>
      leggi(chiaveVoce(famiglia, id)) ?? undefined,
    salvaVoce: <F extends FamigliaVoce>(famiglia: F, id: IdVoce<F>, valore: string): void =>
      scrivi(chiaveVoce(famiglia, id), valore),
    togliVoce: <F extends FamigliaVoce>(famiglia: F, id: IdVoce<F>): void => togli(chiaveVoce(famiglia, id)),
  };
}

export type Impostazioni = ReturnType<typeof creaImpostazioni>;

// The page's settings, on the web view's own store.
export const impostazioni: Impostazioni = creaImpostazioni();

// Written from many places (window, voice players, call layer).
export function diagnostica(evento: string, adesso?: Date): void {
  impostazioni.diagnostica(evento, adesso);
}
