// A video picked in the page: kept by object URL until the action that sends it, with a
// small JPEG thumbnail for the composer.
export interface VideoScelto {
  dati: Uint8Array<ArrayBuffer>;
  mime: string;
}

export const MASSIMO_VIDEO = 26214400;
const LATO_ANTEPRIMA = 320;

// After the window has its focus back this long without a choice, the picker was closed.
export const ATTESA_DOPO_FOCUS_MS = 500;

function scegliFile(): Promise<File | null> {
  return new Promise((risolvi) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = 'video/*';
    let finito = false;
    const fine = (f: File | null) => {
      if (finito) return;
      finito = true;
      window.removeEventListener('focus', rientro);
      risolvi(f);
    };
    // Engines without the `cancel` event give the window its focus back when the picker
    // closes; a choice arrives just after that, so wait a moment before calling it off.
    const rientro = () => setTimeout(() => fine(input.files?.[0] ?? null), ATTESA_DOPO_FOCUS_MS);
    input.onchange = () => fine(input.files?.[0] ?? null);
    input.addEventListener('cancel', () => fine(null));
    window.addEventListener('focus', rientro);
    input.click();
  });
}

function evento(el: HTMLElement, nome: string, entroMs?: number): Promise<void> {
  return new Promise((risolvi, rifiuta) => {
    const fatto = () => risolvi();
    el.addEventListener(nome, fatto, { once: true });
    el.addEventListener('error', () => rifiuta(new Error(nome)), { once: true });
    if (entroMs !== undefined) setTimeout(fatto, entroMs);
  });
}

async function anteprima(url: string): Promise<{ anteprima: string; durata: number }> {
  const v = document.createElement('video');
  v.muted = true;
  v.preload = 'auto';
  v.src = url;
  await evento(v, 'loadedmetadata');
  const durata = Number.isFinite(v.duration) ? v.duration : 0;
  v.currentTime = Math.min(1, durata / 2);
  await evento(v, 'seeked', 1500);
  const w0 = v.videoWidth || 320;
  const h0 = v.videoHeight || 180;
  const scala = Math.min(1, LATO_ANTEPRIMA / Math.max(w0, h0));
  const tela = document.createElement('canvas');
  tela.width = Math.round(w0 * scala);
  tela.height = Math.round(h0 * scala);
  tela.getContext('2d')!.drawImage(v, 0, 0, tela.width, tela.height);
  const jpeg = tela.toDataURL('image/jpeg', 0.7);
  return { anteprima: jpeg.slice(jpeg.indexOf(',') + 1), durata: Math.round(durata * 1000) };
}

export async function scegliVideo(scelti: Map<string, VideoScelto>, file?: File | null): Promise<{ r: string }> {
  const f = file === undefined ? await scegliFile() : file;
  if (!f) return { r: JSON.stringify({ annullato: true }) };
  if (f.size > MASSIMO_VIDEO)
    return { r: JSON.stringify({ errore: 'Video troppo grande (massimo 25 MB): dal browser non si comprime.', stato: 400 }) };
  const url = URL.createObjectURL(f);
  let miniatura = { anteprima: '', durata: 0 };
  try {
    miniatura = await anteprima(url);
  } catch {
    // no thumbnail: the video still goes
  }
  const mime = f.type || 'video/mp4';
  scelti.set(url, { dati: new Uint8Array(await f.arrayBuffer()), mime });
  return {
    r: JSON.stringify({ percorso: url, ...miniatura, byte: f.size, nome: f.name, mime }),
  };
}
