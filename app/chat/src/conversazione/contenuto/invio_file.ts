// Sending what the user picks, drops or pastes: pictures other than GIF as photos (scaled,
// re-encoded as JPEG, which also leaves their location and camera data behind), anything
// else as a file. The bytes are moved to the core's worker, not copied.
import { api, chatWeb } from '../../ponte';
import { leggiRisposta } from '../../ponte/chiamate';
import { ErroreRisposta } from '../../ponte/errore';
import { comeFoto, MASSIMO_ALLEGATO, misuraFoto, nomeFoto, QUALITA_FOTO } from './regole';

export { comeFoto, testoInvio } from './regole';

export const TROPPO_GRANDE = 'File troppo grande (massimo 25 MB).';

function troppoGrande(): ErroreRisposta {
  return new ErroreRisposta({ errore: TROPPO_GRANDE, stato: 400 });
}

type Campi = { tipo: string; nome: string; mime: string };

// Where an attachment goes inside its chat: the message it answers and the topic.
export interface Dove {
  cita?: string | null;
  argomento?: string;
}

function conDove(azione: Record<string, unknown>, dove: Dove): Record<string, unknown> {
  if (dove.cita) azione.cita = dove.cita;
  if (dove.argomento) azione.argomento = dove.argomento;
  return azione;
}

async function inviaByte(chat: string, campi: Campi, dati: Uint8Array<ArrayBuffer>, dove: Dove): Promise<unknown> {
  const azione = conDove({ a: 'allegato', ...campi }, dove);
  const { r } = await chatWeb.chiama({ metodo: 'azione', a: [chat, JSON.stringify(azione)], file: dati });
  return leggiRisposta(r);
}

// Where a picture of w×h is drawn: the part of it taken and the size it gets.
export interface Disegno {
  taglio: [number, number, number, number];  // x, y, width, height in the picture
  larghezza: number;
  altezza: number;
}

// The picture drawn as `misura` says, as JPEG; null when this browser cannot draw it.
// JPEG has no transparency: transparent parts become white, not black.
export async function disegnaJpeg(file: Blob, misura: (w: number, h: number) => Disegno): Promise<Uint8Array<ArrayBuffer> | null> {
  let immagine: ImageBitmap;
  try {
    immagine = await createImageBitmap(file);
  } catch {
    return null;
  }
  try {
    const { taglio, larghezza, altezza } = misura(immagine.width, immagine.height);
    const tela = document.createElement('canvas');
    tela.width = larghezza;
    tela.height = altezza;
    const g = tela.getContext('2d');
    if (!g || larghezza < 1 || altezza < 1) return null;
    g.fillStyle = '#fff';
    g.fillRect(0, 0, larghezza, altezza);
    g.imageSmoothingQuality = 'high';
    g.drawImage(immagine, ...taglio, 0, 0, larghezza, altezza);
    const jpeg = await new Promise<Blob | null>((ok) => tela.toBlob(ok, 'image/jpeg', QUALITA_FOTO));
    return jpeg ? new Uint8Array(await jpeg.arrayBuffer()) : null;
  } finally {
    immagine.close();
  }
}

// The picture as the JPEG that is sent.
export const fotoJpeg = (file: Blob) => disegnaJpeg(file, (w, h) => ({ taglio: [0, 0, w, h], ...misuraFoto(w, h) }));

export async function inviaComeFile(chat: string, file: File, dove: Dove = {}): Promise<unknown> {
  if (file.size > MASSIMO_ALLEGATO) throw troppoGrande();
  const dati = new Uint8Array(await file.arrayBuffer());
  return inviaByte(chat, { tipo: 'file', nome: file.name || 'file', mime: file.type || 'application/octet-stream' }, dati, dove);
}

export async function inviaFoto(chat: string, file: File, dove: Dove = {}): Promise<unknown> {
  if (file.size > MASSIMO_ALLEGATO) throw troppoGrande();
  const jpeg = await fotoJpeg(file);
  // A picture this browser cannot draw still goes, as the file it is.
  if (!jpeg) return inviaComeFile(chat, file, dove);
  return inviaByte(chat, { tipo: 'foto', nome: nomeFoto(file.name), mime: 'image/jpeg' }, jpeg, dove);
}

export function inviaFile(chat: string, file: File, dove: Dove = {}): Promise<unknown> {
  return comeFoto(file) ? inviaFoto(chat, file, dove) : inviaComeFile(chat, file, dove);
}

// A video the bridge prepared (`scegliVideo`): its bytes stay there under `percorso` until
// this action asks for them.
export interface VideoPronto {
  percorso: string;
  nome: string;
  byte: number;
  durata: number;
  anteprima: string;
}

export function inviaVideo(chat: string, v: VideoPronto, didascalia: string, dove: Dove = {}): Promise<unknown> {
  return api.azione(chat, conDove({
    a: 'allegato', tipo: 'video', nome: v.nome || 'video.mp4', mime: 'video/mp4', percorso: v.percorso,
    durata: v.durata, anteprima: v.anteprima, didascalia,
  }, dove));
}

// Gives up a prepared video that will not be sent.
export function scartaVideo(percorso: string): void {
  if (chatWeb.videoScelti.delete(percorso)) URL.revokeObjectURL(percorso);
}
