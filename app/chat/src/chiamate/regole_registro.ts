// The call log's entries as the core gives them (newest first), and how a row reads its
// time, its length or its outcome.
export interface VoceRegistro {
  cid: string;
  chat: string;
  nome: string;
  gruppo: boolean;
  link: boolean;
  video: boolean;
  uscita: boolean;
  esito: string;
  ts: number;
  durata: number;  // seconds
}

export type FiltroRegistro = 'tutte' | 'perse';

const testo = (v: unknown) => (typeof v === 'string' ? v : '');
const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// The answer of `registro`; entries that are not objects with a call id are left out.
export function leggiRegistro(r: unknown): VoceRegistro[] {
  const chiamate = (r as { chiamate?: unknown })?.chiamate;
  if (!Array.isArray(chiamate)) return [];
  return chiamate.flatMap((v) => {
    const o = v as Record<string, unknown>;
    if (!o || typeof o !== 'object' || !testo(o.cid)) return [];
    return [{
      cid: testo(o.cid), chat: testo(o.chat), nome: testo(o.nome), gruppo: o.gruppo === true, link: o.link === true,
      video: o.video === true, uscita: o.uscita === true, esito: testo(o.esito), ts: numero(o.ts), durata: numero(o.durata),
    }];
  });
}

export const filtra = (voci: VoceRegistro[], filtro: FiltroRegistro) =>
  filtro === 'perse' ? voci.filter((v) => v.esito === 'persa') : voci;

const ESITI: Record<string, string> = {
  persa: 'Persa', rifiutata: 'Rifiutata', annullata: 'Annullata', occupato: 'Occupato', squilla: 'In corso', in_corso: 'In corso',
};

// An answered call shows its length as minutes:seconds; any other its outcome's label.
export function dettaglioEsito(v: VoceRegistro): { durata: string } | { etichetta: string } {
  if (v.esito === 'risposta') {
    const s = Math.max(0, Math.floor(v.durata));
    return { durata: `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}` };
  }
  return { etichetta: ESITI[v.esito] ?? 'In corso' };
}

const mezzanotte = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

// "Oggi, 14:05", "Ieri, 09:03", else "3 dicembre, 14:05".
export function quandoChiamata(ts: number, adesso: number, locale: string, oggi: string, ieri: string): string {
  const d = new Date(ts);
  const ora = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  const giorni = Math.round((mezzanotte(new Date(adesso)) - mezzanotte(d)) / 86_400_000);
  if (giorni === 0) return `${oggi}, ${ora}`;
  if (giorni === 1) return `${ieri}, ${ora}`;
  return `${d.toLocaleDateString(locale, { day: 'numeric', month: 'long' })}, ${ora}`;
}
