// Where the user is: the tab, the open panel and the remembered folder. Every change goes
// through these functions, so the remembered folder always matches the last transition.
export type Scheda = 'chat' | 'storie' | 'chiamate' | 'profilo';

export type TipoPannello =
  | 'chat' | 'archiviate' | 'bloccate' | 'importanti' | 'invita' | 'nuova' | 'gruppo' | 'community'
  | 'canale' | 'spazio' | 'numero' | 'bot' | 'privacy' | 'dispositivi' | 'backup';

export interface Pannello {
  tipo: TipoPannello;
  id?: string;  // the chat of a conversation
  vai?: string;  // a message to jump to
  benvenuto?: boolean;
}

export interface Navigazione {
  scheda: Scheda;
  pannello: Pannello | null;
  cartella: Pannello | null;  // the folder a conversation was opened from
}

export const INIZIO: Navigazione = { scheda: 'chat', pannello: null, cartella: null };

const cartellaDi = (p: Pannello | null) => (p && (p.tipo === 'archiviate' || p.tipo === 'bloccate') ? p : null);

export function apriPannello(n: Navigazione, p: Pannello): Navigazione {
  if (p.tipo === 'chat') return { scheda: 'chat', pannello: p, cartella: cartellaDi(n.pannello) ?? (n.pannello?.tipo === 'chat' ? n.cartella : null) };
  return { ...n, pannello: p, cartella: null };
}

// Closing a conversation returns to the folder it came from, if any.
export function chiudiPannello(n: Navigazione): Navigazione {
  if (n.pannello?.tipo === 'chat') return { ...n, pannello: n.cartella, cartella: null };
  return { ...n, pannello: null, cartella: null };
}

// A conversation deleted from inside it closes only if it is still the one shown.
export function chiudiChat(n: Navigazione, id: string): Navigazione {
  return n.pannello?.tipo === 'chat' && n.pannello.id === id ? chiudiPannello(n) : n;
}

// Another tab closes any panel that is not a conversation.
export function cambiaScheda(n: Navigazione, scheda: Scheda): Navigazione {
  if (n.pannello && n.pannello.tipo !== 'chat') return { scheda, pannello: null, cartella: null };
  return { ...n, scheda };
}

// Escape once the sheets and the back stack had their turn.
export function indietro(n: Navigazione): Navigazione {
  if (n.scheda === 'chat' && n.pannello?.tipo === 'chat') return chiudiPannello(n);
  if (n.pannello && n.pannello.tipo !== 'chat') return chiudiPannello(n);
  if (n.scheda !== 'chat') return { ...n, scheda: 'chat' };
  return n;
}

// Ctrl+K: the chat tab; an open panel closes unless it is a conversation on a wide window.
export function cerca(n: Navigazione, larghezza: number): Navigazione {
  const tieni = n.pannello?.tipo === 'chat' && larghezza >= 700;
  return { scheda: 'chat', pannello: tieni ? n.pannello : null, cartella: tieni ? n.cartella : null };
}
