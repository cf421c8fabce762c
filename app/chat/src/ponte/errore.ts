import { tNucleo } from '../lingua/lingua';

// A core or host answer that carries `errore`, as an exception for the interface.
export class ErroreRisposta extends Error {
  readonly stato: number;
  readonly dati: Record<string, unknown>;

  constructor(dati: Record<string, unknown>) {
    const testo = typeof dati.errore === 'string' && dati.errore ? dati.errore : 'errore';
    super(tNucleo(testo));
    this.name = 'ErroreRisposta';
    this.stato = Number(dati.stato) || 0;
    this.dati = dati;
  }
}

export function haErrore(v: unknown): v is Record<string, unknown> & { errore: unknown } {
  return typeof v === 'object' && v !== null && !Array.isArray(v) && 'errore' in v;
}

// The JSON error form shared with the core.
export function rispostaErrore(errore: string, stato: number, extra: Record<string, unknown> = {}): { r: string } {
  return { r: JSON.stringify({ errore, stato, ...extra }) };
}
