// The two call helpers every screen uses: a core method with positional arguments, or a
// core command with a data object.
import { linguaInterfaccia, t } from '../lingua/lingua';
import { ErroreRisposta, haErrore } from './errore';

export interface RispostaTesto {
  r: string;
}

export interface ClienteNucleo {
  // `file`: a file's bytes beside the arguments (moved to the core, not copied as Base64).
  chiama(richiesta: { metodo: string; a?: unknown[]; file?: Uint8Array<ArrayBuffer> }): Promise<RispostaTesto>;
}

type Oggetto = Record<string, unknown>;

function oggetto(v: unknown): v is Oggetto {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// Names the core writes in Italian for the interface's own labels.
function adattaLingua(risultato: unknown): unknown {
  if (linguaInterfaccia() === 'it' || !oggetto(risultato)) return risultato;
  const salvati = t('Messaggi salvati');
  if (risultato.tipo === 'salvati' && typeof risultato.nome === 'string') risultato.nome = salvati;
  if (Array.isArray(risultato.chat))
    for (const c of risultato.chat) if (oggetto(c) && c.tipo === 'salvati') c.nome = salvati;
  if (Array.isArray(risultato.membri))
    for (const m of risultato.membri) if (oggetto(m) && m.io === true) m.nome = t('Tu');
  return risultato;
}

// Parses an answer text; an `errore` object becomes ErroreRisposta.
export function leggiRisposta(r: string): unknown {
  const risultato: unknown = JSON.parse(r);
  if (haErrore(risultato)) throw new ErroreRisposta(risultato);
  return risultato;
}

export function creaChiamate(cliente: ClienteNucleo) {
  async function chiamaNucleo(metodo: string, ...a: unknown[]): Promise<any> {
    const { r } = await cliente.chiama({ metodo, a });
    return adattaLingua(leggiRisposta(r));
  }

  function comandoNucleo(nome: string, dati: Oggetto = {}): Promise<any> {
    return chiamaNucleo('comando', nome, JSON.stringify(dati));
  }

  // A command whose `dati` is a file: its bytes go beside the JSON. The caller gives them up.
  async function comandoConFile(nome: string, dati: Oggetto, file: Uint8Array<ArrayBuffer>): Promise<any> {
    const { r } = await cliente.chiama({ metodo: 'comando', a: [nome, JSON.stringify(dati)], file });
    return adattaLingua(leggiRisposta(r));
  }

  return { chiamaNucleo, comandoNucleo, comandoConFile };
}

export type Chiamate = ReturnType<typeof creaChiamate>;
