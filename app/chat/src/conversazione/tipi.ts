// A conversation as the core's `messaggi` answers it, and its messages.
import type { VoceChat } from '../elenco/regole_elenco';

export interface Citazione {
  id: string;
  da?: string;
  daId?: string;
  testo?: string;
  tipo?: string;  // the quoted attachment's kind, or "testo"
}

export interface Reazione {
  emoji: string;
  n: number;
  mia?: boolean;
}

export interface Messaggio {
  id: string;
  tipo: string;           // "testo", "sistema" or another kind
  mio?: boolean;
  da?: string;
  daId?: string;
  testo?: string;
  ts?: number;
  stato?: number;
  cita?: Citazione | null;
  allegato?: Record<string, unknown> | null;
  extra?: Record<string, unknown> | null;
  reazioni?: Reazione[];
  mia?: string;
  eliminato?: boolean;
  modificato?: boolean;
  inoltrato?: boolean;
  inoltratoSpesso?: boolean;
  stella?: boolean;
  fissato?: boolean;
  muto?: boolean;
  scade?: number;
  menzioni?: string[];
  mimenziona?: boolean;
  ascoltato?: boolean;
  argomento?: string;
  commentoA?: string;
  commenti?: number;
}

export interface Argomento {
  id: string;
  nome: string;
  emoji?: string;
  chiuso?: boolean;
  nonLetti?: number;
}

export interface Conversazione extends VoceChat {
  argomentiAttivi?: boolean;
  argomenti?: Argomento[];
  messaggi: Messaggio[];
  altri?: boolean;        // older messages exist before the first one returned
  bloccato?: boolean;
  stopUfficiale?: boolean;
  soloAdmin?: boolean;
  commenti?: boolean;
  sfondo?: string;
  suono?: string;
  info?: string;
  presenza?: { online?: boolean; ultimo?: number } | null;
}
