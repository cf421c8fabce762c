// "Is this the user?" for the app lock: on the desktop the host asks the computer (polkit,
// the user's own password); a browser has no such check, so the lock is not offered there.
import { invocaNativo } from '../ponte';

export interface Disponibilita {
  disponibile: boolean;
  motivo?: string;
}

const SENZA_VERIFICA = 'questo browser non ha un modo per verificare chi sei.';

export async function verificaDisponibile(): Promise<Disponibilita> {
  if (!invocaNativo) return { disponibile: false, motivo: SENZA_VERIFICA };
  try {
    const r = (await invocaNativo('verifica_disponibile', {})) as Disponibilita | null;
    return { disponibile: r?.disponibile === true, motivo: typeof r?.motivo === 'string' ? r.motivo : undefined };
  } catch (e) {
    return { disponibile: false, motivo: e instanceof Error ? e.message : String(e) };
  }
}

// true only when the computer said yes; a refusal is false, a check nobody can make throws.
export async function verificaIdentita(motivo: string): Promise<boolean> {
  if (!invocaNativo) throw new Error(SENZA_VERIFICA);
  return (await invocaNativo('verifica_identita', { motivo })) === true;
}
