// The unread total for the host's badge, and the chat list as shown when the open
// conversation counts as read.
export interface VoceContata {
  id: string;
  nonLetti?: number;
  daLeggere?: boolean;
  archiviata?: boolean;
  silenzio?: number;
}

export function silenziata(chat: VoceContata, adesso: number): boolean {
  return chat.silenzio === -1 || (typeof chat.silenzio === 'number' && chat.silenzio > adesso);
}

// The conversation the user is looking at (chat tab, window visible, not locked) is read.
export function comeLetta<T extends VoceContata>(chat: T[], aperta: string | null): T[] {
  if (!aperta) return chat;
  return chat.map((c) => (c.id === aperta ? { ...c, nonLetti: 0, daLeggere: false } : c));
}

export function totaleNonLetti(chat: VoceContata[], adesso: number): number {
  let totale = 0;
  for (const c of chat) {
    if (c.archiviata || silenziata(c, adesso)) continue;
    const n = typeof c.nonLetti === 'number' && c.nonLetti > 0 ? Math.floor(c.nonLetti) : 0;
    totale += n > 0 ? n : c.daLeggere ? 1 : 0;
  }
  return totale;
}
