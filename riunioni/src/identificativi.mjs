// The shapes of the ids that reach this server, checked before they are used anywhere.
import { randomBytes } from 'node:crypto';

// A room is a call: its id is 16 random bytes in lowercase hex.
export const RE_STANZA = /^[0-9a-f]{32}$/;
// `<account id>~<suffix>`; the suffix may end with "__schermo" (screen share) or "__spett" (spectator).
export const RE_IDENTITA = /^[A-Za-z0-9._-]{1,64}~[A-Za-z0-9._-]{1,64}$/;
// Server-made sids: a prefix and 12 characters of our own alphabet.
export const RE_SID_PARTECIPANTE = /^PA_[A-Za-z0-9]{12}$/;
export const RE_SID_TRACCIA = /^TR_[A-Za-z0-9]{12}$/;

export const SUFFISSO_SPETTATORE = '__spett';
export const SUFFISSO_SCHERMO = '__schermo';

const ALFABETO = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

export function nuovoSid(prefisso) {
  const b = randomBytes(12);
  let s = prefisso;
  for (const x of b) s += ALFABETO[x % ALFABETO.length];
  return s;
}

export const eSpettatore = (identita) => identita.endsWith(SUFFISSO_SPETTATORE);
