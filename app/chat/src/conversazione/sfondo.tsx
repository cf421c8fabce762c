// The chat's wallpaper: the colour swatches, or a picture of the user's, square-cropped to
// 512 px JPEG and kept encrypted in the archive. The picture is read from the core once
// per chat and drawn to cover the message list.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api } from '../ponte';
import { daBase64, inBase64 } from '../ponte/base64';
import { Foglio } from '../comuni/foglio';
import { disegnaJpeg } from './contenuto/invio_file';

export const SFONDI: [string, string, string, string][] = [
  ['', 'Predefinito', '', ''],
  ['rosa', 'Rosa', '#f9e6ee', '#3a2630'],
  ['cielo', 'Cielo', '#e3eef9', '#1f2a36'],
  ['menta', 'Menta', '#e2f3ea', '#1d2e26'],
  ['sabbia', 'Sabbia', '#f5ecdc', '#332c20'],
  ['lavanda', 'Lavanda', '#ece6f7', '#2a2536'],
  ['notte', 'Notte', '#2b2f3a', '#14161c'],
];

export const LATO_FOTO_SFONDO = 512;

// The wallpaper's colour for the theme in use; empty for the theme's own.
export function coloreSfondo(chiave: string | undefined): string {
  const voce = SFONDI.find(([k]) => k === (chiave ?? ''));
  if (!voce || !voce[0]) return '';
  const scuro = document.documentElement.dataset.tema === 'scuro' ||
    (document.documentElement.dataset.tema !== 'chiaro' && matchMedia('(prefers-color-scheme: dark)').matches);
  return scuro ? voce[3] : voce[2];
}

// The centre square of the picture at 512 px as JPEG; null when it cannot be drawn.
export const fotoSfondoJpeg = (file: Blob) =>
  disegnaJpeg(file, (w, h) => {
    const lato = Math.min(w, h);
    return { taglio: [(w - lato) / 2, (h - lato) / 2, lato, lato], larghezza: LATO_FOTO_SFONDO, altezza: LATO_FOTO_SFONDO };
  });

// The list's style for the chosen wallpaper. The picture is asked for once per chat (and
// again only when the user picks a new one: `versione`).
export function useStileSfondo(chat: string, chiave: string | undefined, versione: number): Record<string, string> | undefined {
  const [url, impostaUrl] = useState('');
  useEffect(() => {
    if (chiave !== 'foto') return;
    let vivo = true;
    let creato = '';
    api
      .azione(chat, { a: 'foto_sfondo' })
      .then((r) => {
        const dati = (r as { dati?: unknown })?.dati;
        if (!vivo || typeof dati !== 'string') return;
        creato = URL.createObjectURL(new Blob([daBase64(dati)], { type: 'image/jpeg' }));
        impostaUrl(creato);
      })
      .catch(() => {});  // no picture: the theme's wallpaper stays
    return () => {
      vivo = false;
      if (creato) URL.revokeObjectURL(creato);
      impostaUrl('');
    };
  }, [chat, chiave, versione]);
  if (chiave === 'foto') return url ? { backgroundImage: `url("${url}")`, backgroundSize: 'cover', backgroundPosition: 'center' } : undefined;
  const colore = coloreSfondo(chiave);
  return colore ? { background: colore } : undefined;
}

export interface PropsFoglioSfondo {
  attuale: string;
  chiudi: () => void;
  // The chosen key, with the picture's JPEG as base64 for "foto".
  scegli: (chiave: string, dati?: string) => Promise<void>;
}

export function FoglioSfondo({ attuale, chiudi, scegli }: PropsFoglioSfondo) {
  const [errore, impostaErrore] = useState('');
  const [prepara, impostaPrepara] = useState(false);
  const scelta = useRef<HTMLInputElement>(null);
  const foto = async (file: File | undefined) => {
    if (!file) return;
    impostaErrore('');
    impostaPrepara(true);
    const jpeg = await fotoSfondoJpeg(file);
    impostaPrepara(false);
    if (!jpeg) return impostaErrore(t('Questa immagine non si può usare come sfondo.'));
    chiudi();
    await scegli('foto', inBase64(jpeg));
  };
  return (
    <Foglio titolo={t('Sfondo della chat')} chiudi={chiudi}>
      <h2>{t('Sfondo della chat')}</h2>
      <div class="campioni">
        {SFONDI.map(([chiave, nome, chiaro]) => (
          <button key={chiave} class="campione" aria-pressed={attuale === chiave} onClick={() => { chiudi(); void scegli(chiave); }}>
            <span class="colore" style={{ background: chiaro || 'var(--sfondo-chat)' }} />
            {t(nome)}
          </button>
        ))}
        <button class="campione" aria-pressed={attuale === 'foto'} aria-busy={prepara} onClick={() => scelta.current?.click()}>
          <span class="colore foto-sfondo" aria-hidden="true">🖼</span>
          {t('Foto')}
        </button>
        <input
          ref={scelta}
          type="file"
          accept="image/*"
          hidden
          onChange={(e) => {
            const file = e.currentTarget.files?.[0];
            e.currentTarget.value = '';
            void foto(file);
          }}
        />
      </div>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
      <p class="nota">{t("Lo sfondo vale solo su questo telefono. La foto resta cifrata nell'archivio dell'app.")}</p>
    </Foglio>
  );
}
