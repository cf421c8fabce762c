// Large files in the conversation. An upload reads the chosen File one 4 MiB piece at a
// time and hands each piece's bytes to the core (moved, not copied as Base64); the uploads
// of this page live in a small store that the view draws as progress rows. A download
// fetches the pieces in order and hands each to the host's save path as it arrives.
import { apiGrandi, integrazione } from '../../ponte';
import { ErroreRisposta } from '../../ponte/errore';
import { iniziaAttivita } from '../../comuni/attivita';
import type { Dove } from './invio_file';

export const MASSIMO_GRANDE = 2_147_483_648;
export const DIMENSIONE_PEZZO = 4_194_304;
// A cancelled upload's late errors are not reported for this long.
const SILENZIO_ANNULLATO_MS = 10_000;

export interface InvioGrande {
  job: string;
  chat: string;
  nome: string;
  byte: number;
  pezzi: number;
  fatti: number;  // pieces the core took, in order
  errore: boolean;
  file: File;
}

const invii = new Map<string, InvioGrande>();
const ascoltatori = new Set<() => void>();
const annullati = new Set<string>();

function avvisa(): void {
  for (const a of ascoltatori) a();
}

export function ascoltaInvii(f: () => void): () => void {
  ascoltatori.add(f);
  return () => void ascoltatori.delete(f);
}

export function inviiDi(chat: string): InvioGrande[] {
  return [...invii.values()].filter((v) => v.chat === chat);
}

export function haInvioAttivo(job: string): boolean {
  return invii.has(job);
}

export const percentuale = (fatti: number, totale: number) => (totale > 0 ? Math.floor((fatti * 100) / totale) : 0);

async function manda(v: InvioGrande, fatto: () => void, errore: (e: unknown) => void): Promise<void> {
  v.errore = false;
  avvisa();
  const finita = iniziaAttivita();
  try {
    for (let n = v.fatti; n < v.pezzi; n++) {
      if (!invii.has(v.job)) return;
      const fine = Math.min((n + 1) * DIMENSIONE_PEZZO, v.byte);
      const pezzo = new Uint8Array(await v.file.slice(n * DIMENSIONE_PEZZO, fine).arrayBuffer());
      await apiGrandi.pezzo(v.job, n, pezzo);
      v.fatti = n + 1;
      avvisa();
    }
    if (!invii.has(v.job)) return;
    await apiGrandi.fine(v.job);
    invii.delete(v.job);
    avvisa();
    fatto();
  } catch (e) {
    if (!invii.has(v.job) || annullati.has(v.job)) return;
    v.errore = true;
    avvisa();
    errore(e);
  } finally {
    finita();
  }
}

// Starts the upload of a file above 25 MB; resolves when it is sent or stopped.
export async function inviaGrande(
  chat: string, file: File, dove: Dove, fatto: () => void, errore: (e: unknown) => void,
): Promise<void> {
  if (file.size > MASSIMO_GRANDE) throw new ErroreRisposta({ errore: 'Massimo 2 GB', stato: 400 });
  const r = (await apiGrandi.inizia({
    chat,
    tipo: 'file',
    nome: file.name || 'file',
    mime: file.type || 'application/octet-stream',
    byte: file.size,
    argomento: dove.argomento ?? '',
  })) as { job?: unknown; pezzi?: unknown };
  if (typeof r?.job !== 'string' || typeof r.pezzi !== 'number') throw new ErroreRisposta({ errore: 'risposta del server non valida', stato: 0 });
  const v: InvioGrande = { job: r.job, chat, nome: file.name || 'file', byte: file.size, pezzi: r.pezzi, fatti: 0, errore: false, file };
  invii.set(v.job, v);
  await manda(v, fatto, errore);
}

// After an error: from the first piece not yet taken (the core takes a piece twice
// without sending it twice).
export function riprendiGrande(job: string, fatto: () => void, errore: (e: unknown) => void): void {
  const v = invii.get(job);
  if (v && v.errore) void manda(v, fatto, errore);
}

export async function annullaGrande(job: string): Promise<void> {
  annullati.add(job);
  setTimeout(() => annullati.delete(job), SILENZIO_ANNULLATO_MS);
  invii.delete(job);
  avvisa();
  await apiGrandi.annulla({ job });
}

// Jobs of this chat the core keeps from an earlier run (or another page): interrupted.
export async function interrottiDi(chat: string): Promise<{ job: string; nome: string }[]> {
  const r = (await apiGrandi.inCorso()) as { lavori?: unknown };
  if (!Array.isArray(r?.lavori)) return [];
  return r.lavori
    .filter((l): l is { job: string; nome: string; chat: string } =>
      typeof l?.job === 'string' && typeof l?.nome === 'string' && l?.chat === chat)
    .filter((l) => !invii.has(l.job))
    .map(({ job, nome }) => ({ job, nome }));
}

// Fetches pieces 0 … pezzi − 1 in order into the host's save path. Resolves with the saved
// path (undefined in a browser), or null when `fermo` said stop (the partial file goes).
export async function scaricaGrande(
  chat: string, id: string, nome: string, mime: string, pezzi: number,
  progresso: (fatti: number) => void, fermo: () => boolean,
): Promise<string | undefined | null> {
  const destinazione = await integrazione.apriScaricoGrande(nome || 'file', mime || 'application/octet-stream');
  const finita = iniziaAttivita();
  try {
    for (let n = 0; n < pezzi; n++) {
      if (fermo()) {
        await destinazione.scarta();
        await apiGrandi.annulla({ chat, id }).catch(() => {});
        return null;
      }
      const r = (await apiGrandi.pezzoScarica(chat, id, n)) as { dati?: unknown };
      if (typeof r?.dati !== 'string') throw new ErroreRisposta({ errore: 'allegato non valido', stato: 0 });
      await destinazione.scrivi(r.dati);
      progresso(n + 1);
    }
    return await destinazione.chiudi();
  } catch (e) {
    await destinazione.scarta();
    throw e;
  } finally {
    finita();
  }
}
