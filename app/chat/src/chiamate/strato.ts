// The page's call layer: the one current call and its phase, the signals from
// synchronisation, ringing, the timers, and the media session's start and end. Every
// asynchronous step checks that its call is still the current one, so a late answer for
// an ended call does nothing.
import type { DiagnosiChiamata } from './diagnosi';
import type { Toni } from './toni';

export type Fase = 'squilla' | 'arriva' | 'connetto' | 'in_corso' | 'finita';

export interface Chiamata {
  cid: string;
  chat: string;      // empty for a link call
  nome: string;
  da?: string;       // the caller's name (incoming), the broadcaster (a broadcast)
  daId?: string;     // the caller's account id beside the name
  video: boolean;
  uscita: boolean;
  gruppo: boolean;
  link: boolean;
  fase: Fase;
  inizio?: number;
  motivo?: string;
  foto?: string;
  url?: string;
  diretta?: boolean;
  spettatore?: boolean;
  titolo?: string;
  canale?: string;
  chiaveDiretta?: string;
}

// One entry of `chiamate` in the synchronisation answer.
export interface EventoChiamata {
  cid: string;
  f: string;
  chat: string;
  da: string;
  nome: string;
  video: boolean;
  gruppo: boolean;
  nomeChat: string;
  ts: number;
  altroDispositivo?: boolean;
}

const SEGNALI = ['invito', 'accetta', 'rifiuta', 'occupato', 'fine'];

// One event as synchronisation hands it; anything malformed is dropped.
export function eventoDa(v: unknown): EventoChiamata | undefined {
  const o = (v ?? {}) as Record<string, unknown>;
  if (typeof o.cid !== 'string' || !/^[0-9a-f]{32}$/.test(o.cid) || typeof o.f !== 'string' || !SEGNALI.includes(o.f)) return undefined;
  if (typeof o.chat !== 'string') return undefined;
  const testo = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    cid: o.cid, f: o.f, chat: o.chat, da: testo(o.da), nome: testo(o.nome), video: o.video === true, gruppo: o.gruppo === true,
    nomeChat: testo(o.nomeChat), ts: typeof o.ts === 'number' ? o.ts : Date.now(), ...(o.altroDispositivo === true ? { altroDispositivo: true } : {}),
  };
}

export interface SessioneMedia {
  avvia(chiamata: Chiamata, chiave: string, indice: number): Promise<void>;
  termina(): void;
}

export interface DipendenzeChiamate {
  azione(chat: string, dati: Record<string, unknown>): Promise<unknown>;
  pubblica(chat: string, x: Record<string, unknown>): Promise<unknown>;  // a special message
  chat(id: string): { nome: string; foto?: string; gruppo: boolean } | undefined;
  sessione: SessioneMedia;
  toni: Toni;
  diagnosi: Pick<DiagnosiChiamata, 'inizia' | 'riga' | 'fine'>;
  descrizione(): string;             // platform, visibility, browser: the session's first line
  attivita(): () => void;            // holds off an update's silent restart while a call lasts
  dopo(ms: number, f: () => void): () => void;
  adesso(): number;
  t(testo: string, ...valori: string[]): string;
}

export const SQUILLO_MS = 60_000;
export const SQUILLO_MINIMO_MS = 5_000;
export const PULIZIA_MS = 1_800;

// A call link this device made: its key travels only in the link's fragment.
export interface LinkChiamata {
  cid: string;
  chiave: string;
  url: string;
  video: boolean;
}

interface Chiave {
  cid: string;
  chiave: string;
  indice: number;
  url?: string;
}

function chiaveDi(r: unknown): Chiave {
  const o = (r ?? {}) as Record<string, unknown>;
  if (typeof o.cid !== 'string' || typeof o.chiave !== 'string') throw new Error('Chiamata non riuscita');
  return { cid: o.cid, chiave: o.chiave, indice: typeof o.indice === 'number' ? o.indice : 0, url: typeof o.url === 'string' ? o.url : undefined };
}

const testoDi = (e: unknown) => (e instanceof Error && e.message ? e.message : 'Chiamata non riuscita');

export class StratoChiamate {
  readonly #d: DipendenzeChiamate;
  #attuale?: Chiamata;
  #piazzando = false;
  #ascoltatori = new Set<() => void>();
  #timer?: () => void;          // the no-answer or missed-call timer of the current call
  #liberaAttivita?: () => void;
  #annunciata?: Chiamata;       // the live stream whose announcement is in its channel

  constructor(d: DipendenzeChiamate) {
    this.#d = d;
  }

  get attuale(): Chiamata | undefined {
    return this.#attuale;
  }

  ascolta(f: () => void): () => void {
    this.#ascoltatori.add(f);
    return () => void this.#ascoltatori.delete(f);
  }

  async chiama(chat: string, video: boolean): Promise<void> {
    if ((this.#attuale && this.#attuale.fase !== 'finita') || this.#piazzando) return;
    this.#piazzando = true;
    let k: Chiave;
    try {
      k = chiaveDi(await this.#d.azione(chat, { a: 'chiama', video }));
    } finally {
      this.#piazzando = false;
    }
    if (this.#attuale && this.#attuale.fase !== 'finita') {
      this.#d.azione(chat, { a: 'fine_chiamata', cid: k.cid }).catch(() => {});
      return;
    }
    const info = this.#d.chat(chat);
    const c = this.#nuova({
      cid: k.cid, chat, nome: info?.nome ?? '', foto: info?.foto, video, uscita: true, gruppo: info?.gruppo ?? false,
      link: false, fase: 'squilla',
    });
    this.#d.diagnosi.inizia('chiamo', c.cid, this.#d.descrizione());
    this.#d.toni.suona('ritorno');
    this.#timer = this.#d.dopo(SQUILLO_MS, () => {
      if (this.#attuale !== c || c.fase === 'in_corso' || c.fase === 'finita') return;
      this.#d.azione(chat, { a: 'fine_chiamata', cid: c.cid }).catch(() => {});
      this.termina('Nessuna risposta');
    });
    this.#d.sessione.avvia(c, k.chiave, k.indice).catch((e) => {
      if (!this.#viva(c)) return;
      this.#d.azione(chat, { a: 'fine_chiamata', cid: c.cid }).catch(() => {});
      this.termina(testoDi(e));
    });
  }

  evento(e: EventoChiamata): void {
    const c = this.#attuale;
    if (e.f === 'invito') {
      if (c && c.fase !== 'finita') {
        if (c.cid !== e.cid) this.#d.azione(e.chat, { a: 'occupato', cid: e.cid }).catch(() => {});
        return;
      }
      this.#arriva(e);
      return;
    }
    if (!c || c.cid !== e.cid || c.fase === 'finita') return;
    this.#d.diagnosi.riga(`segnale ${e.f} (fase ${c.fase})`);
    const avviata = c.fase === 'in_corso';
    if (e.altroDispositivo && c.fase === 'arriva') {
      if (e.f === 'accetta') this.termina('Risposto su un altro dispositivo');
      else if (e.f === 'rifiuta') this.termina('Chiamata rifiutata');
    } else if (e.f === 'fine' && c.fase === 'arriva') this.termina('Chiamata persa');
    else if (e.f === 'rifiuta' && !c.gruppo && !avviata) this.termina(this.#d.t('{0} ha rifiutato', e.nome));
    else if (e.f === 'occupato' && !c.gruppo && !avviata) this.termina(this.#d.t("{0} è occupato in un'altra chiamata", e.nome));
    else if (e.f === 'fine' && !c.gruppo && avviata) this.termina('Chiamata terminata');
  }

  async rispondi(video?: boolean): Promise<void> {
    const c = this.#attuale;
    if (!c || c.fase !== 'arriva') return;
    this.#d.toni.ferma();
    this.#timer?.();
    c.video = video ?? c.video;
    this.#d.diagnosi.inizia('rispondo', c.cid, this.#d.descrizione());
    this.#cambia(c, { fase: 'connetto' });
    try {
      const k = chiaveDi(await this.#d.azione(c.chat, { a: 'rispondi', cid: c.cid }));
      if (this.#attuale !== c) return;
      await this.#d.sessione.avvia(c, k.chiave, k.indice);
    } catch (e) {
      if (this.#viva(c)) this.termina(testoDi(e));
    }
  }

  async rifiuta(): Promise<void> {
    const c = this.#attuale;
    if (!c || c.fase !== 'arriva') return;
    await this.#d.azione(c.chat, { a: 'rifiuta', cid: c.cid }).catch(() => {});
    this.termina('Chiamata rifiutata');
  }

  async riaggancia(): Promise<void> {
    const c = this.#attuale;
    if (!c || c.fase === 'finita') return;
    if (c.fase === 'arriva') return this.rifiuta();
    await this.#d.azione(c.link ? '' : c.chat, { a: 'fine_chiamata', cid: c.cid }).catch(() => {});
    this.termina('Chiamata terminata');
  }

  async creaLink(video: boolean): Promise<LinkChiamata> {
    const r = ((await this.#d.azione('', { a: 'link_chiamata', video })) ?? {}) as Record<string, unknown>;
    if (typeof r.cid !== 'string' || typeof r.chiave !== 'string' || typeof r.url !== 'string') throw new Error('Link non creato');
    return { cid: r.cid, chiave: r.chiave, url: r.url, video: r.video === true };
  }

  async entraLink(
    cid: string, chiave: string, video: boolean,
    diretta?: { titolo: string; canale: string; spettatore: boolean; da?: string },
  ): Promise<void> {
    if (this.#attuale) return;
    const k = chiaveDi(await this.#d.azione('', { a: 'entra_link', cid, chiave, video, ...(diretta?.spettatore ? { spettatore: true } : {}) }));
    if (this.#attuale) return;
    const c = this.#nuova({
      cid: k.cid, chat: '', nome: diretta ? `🔴 ${diretta.titolo}` : 'Chiamata da link', video, uscita: true, gruppo: true,
      link: true, fase: 'connetto', url: k.url,
      ...(diretta
        ? { diretta: true, spettatore: diretta.spettatore, titolo: diretta.titolo, canale: diretta.canale, da: diretta.da, chiaveDiretta: chiave }
        : {}),
    });
    this.#d.diagnosi.inizia(diretta?.spettatore ? 'guardo' : 'entro', c.cid, this.#d.descrizione());
    try {
      await this.#d.sessione.avvia(c, k.chiave, 0);
    } catch (e) {
      if (this.#viva(c)) this.termina(testoDi(e));
    }
  }

  // A live stream from a channel: a call link joined as its host, announced in the channel.
  async avviaDiretta(canale: string, titolo: string, video: boolean): Promise<void> {
    if (this.#attuale) throw new Error('Sei già in una chiamata');
    const { cid, chiave } = await this.creaLink(video);
    await this.entraLink(cid, chiave, video, { titolo, canale, spettatore: false });
    const c = this.#attuale as Chiamata | undefined;
    if (c?.cid !== cid || c.fase === 'finita') return;
    await this.#d.pubblica(canale, { k: 'diretta', cid, chiave, titolo, video });
    this.#annunciata = c;
    if ((c.fase as Fase) === 'finita') this.#chiudiDiretta(c);  // ended while the post was on its way
  }

  // The channel's announcement turns into "Diretta terminata" for everyone.
  #chiudiDiretta(c: Chiamata): void {
    if (this.#annunciata !== c || !c.canale || !c.chiaveDiretta) return;
    this.#annunciata = undefined;
    this.#d.pubblica(c.canale, { k: 'diretta', cid: c.cid, chiave: c.chiaveDiretta, titolo: c.titolo ?? '', video: c.video, fine: true })
      .catch((e) => this.#d.diagnosi.riga(`fine diretta non pubblicata: ${testoDi(e)}`));
  }

  // The media session saw the first other participant.
  inCorso(c: Chiamata): void {
    if (this.#attuale !== c || c.fase === 'in_corso' || c.fase === 'finita') return;
    this.#d.toni.ferma();
    this.#timer?.();
    this.#cambia(c, { fase: 'in_corso', inizio: this.#d.adesso() });
    this.#d.diagnosi.riga('in corso');
    this.#d.azione(c.chat, { a: 'in_corso', cid: c.cid }).catch(() => {});
  }

  // At start and back in the foreground: open records are closed, a call still ringing rings.
  async cercaAttese(): Promise<void> {
    if (this.#attuale) return;
    await this.#d.azione('', { a: 'chiudi_aperte' }).catch(() => {});
    let attese: unknown[] = [];
    try {
      const r = (await this.#d.azione('', { a: 'chiamate_attese' })) as { chiamate?: unknown[] };
      attese = Array.isArray(r?.chiamate) ? r.chiamate : [];
    } catch {
      return;
    }
    for (const v of attese) {
      if (this.#attuale) return;
      const r = v as Record<string, unknown>;
      if (typeof r.cid !== 'string' || typeof r.chat !== 'string') continue;
      this.evento({
        cid: r.cid, f: 'invito', chat: r.chat, da: String(r.da ?? ''), nome: String(r.nomeDa ?? ''), video: r.video === true,
        gruppo: r.gruppo === true, nomeChat: String(r.nome ?? ''), ts: typeof r.ts === 'number' ? r.ts : this.#d.adesso(),
      });
    }
  }

  termina(testo: string): void {
    const c = this.#attuale;
    if (!c || c.fase === 'finita') return;
    this.#d.diagnosi.riga(`fine: ${testo} (fase ${c.fase})`);
    this.#d.diagnosi.fine();
    this.#d.toni.ferma();
    this.#timer?.();
    this.#timer = undefined;
    this.#d.sessione.termina();
    this.#liberaAttivita?.();
    this.#liberaAttivita = undefined;
    this.#cambia(c, { fase: 'finita', motivo: testo });
    this.#chiudiDiretta(c);
    this.#d.dopo(PULIZIA_MS, () => {
      if (this.#attuale === c && c.fase === 'finita') {
        this.#attuale = undefined;
        this.#avvisa();
      }
    });
  }

  #arriva(e: EventoChiamata): void {
    const c = this.#nuova({
      cid: e.cid, chat: e.chat, nome: e.gruppo ? e.nomeChat : e.nome, da: e.nome, daId: e.da, video: e.video,
      uscita: false, gruppo: e.gruppo, link: false, fase: 'arriva', foto: this.#d.chat(e.chat)?.foto,
    });
    this.#d.diagnosi.inizia('squilla', c.cid, this.#d.descrizione());
    this.#d.toni.suona('squillo');
    const resta = Math.max(SQUILLO_MS - (this.#d.adesso() - e.ts), SQUILLO_MINIMO_MS);
    this.#timer = this.#d.dopo(resta, () => {
      if (this.#attuale === c && c.fase === 'arriva') this.termina('Chiamata persa');
    });
  }

  // Still the current call, and not ended.
  #viva(c: Chiamata): boolean {
    return this.#attuale === c && (c.fase as Fase) !== 'finita';
  }

  #nuova(c: Chiamata): Chiamata {
    this.#timer?.();
    this.#timer = undefined;
    this.#liberaAttivita?.();
    this.#liberaAttivita = this.#d.attivita();
    this.#attuale = c;
    this.#avvisa();
    return c;
  }

  #cambia(c: Chiamata, campi: Partial<Chiamata>): void {
    Object.assign(c, campi);
    this.#avvisa();
  }

  #avvisa(): void {
    for (const f of this.#ascoltatori) f();
  }
}
