// The list column on wide windows: its bounds, and moving between chats with the keyboard.
import { LARGHEZZA_ELENCO } from './impostazioni';

export const LARGHEZZA_LARGA = 1024;
// The rail of tabs at the left of wide windows.
export const BARRA = 64;
const MINIMO_CONVERSAZIONE = 300;
export const COLONNA_INFO = 360;
export const PASSO_TASTIERA = 16;

// Between 300 px and the smaller of 520 px and what leaves the conversation 300 px.
export function limitaLarghezza(px: number, larghezzaLayout: number, infoAperta: boolean): number {
  const massima = Math.min(
    LARGHEZZA_ELENCO.massima,
    larghezzaLayout - BARRA - MINIMO_CONVERSAZIONE - (infoAperta ? COLONNA_INFO : 0),
  );
  return Math.max(LARGHEZZA_ELENCO.minima, Math.min(Math.round(px), massima));
}

// Alt/Ctrl+arrow: with nothing open, up takes the last chat and down the first; otherwise
// the neighbour, without wrapping.
export function chatVicina(ids: string[], aperta: string | null, verso: 'su' | 'giu'): string | null {
  if (ids.length === 0) return null;
  const i = aperta === null ? -1 : ids.indexOf(aperta);
  if (i < 0) return verso === 'su' ? ids[ids.length - 1] : ids[0];
  const j = verso === 'su' ? i - 1 : i + 1;
  return j >= 0 && j < ids.length ? ids[j] : null;
}
