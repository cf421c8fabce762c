// Pictures in a bubble: a photo (opened full size by a click), a sticker, a GIF. Each is
// read from the core when its bubble first comes on screen.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { urlAllegato, urlPronto } from './cache_allegati';
import { useSulloSchermo, VisoreFoto } from './media';
import { mimeSicuro, type Allegato } from './regole';

export type StatoCarica = { url: string | null; fallito: boolean };

// The attachment's object URL once `attivo`; a failure is final for this bubble.
export function useUrlAllegato(chat: string, id: string, attivo: boolean): StatoCarica {
  const [stato, imposta] = useState<StatoCarica>(() => ({ url: urlPronto(chat, id) ?? null, fallito: false }));
  useEffect(() => {
    if (!attivo || stato.url || stato.fallito) return;
    let vivo = true;
    urlAllegato(chat, id).then(
      (url) => vivo && imposta({ url, fallito: false }),
      () => vivo && imposta({ url: null, fallito: true }),
    );
    return () => {
      vivo = false;
    };
  }, [chat, id, attivo]);
  return stato;
}

export function Foto({ chat, id }: { chat: string; id: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const visto = useSulloSchermo(ref, true);
  const { url, fallito } = useUrlAllegato(chat, id, visto);
  const [aperta, apri] = useState(false);
  return (
    <div ref={ref} class="foto-bolla">
      {fallito ? (
        <div class="media-ko">{t('Foto non disponibile')}</div>
      ) : url ? (
        <button type="button" class="foto" aria-label={t('Foto')} onClick={() => apri(true)}>
          <img src={url} alt="" />
        </button>
      ) : (
        <div class="media-attesa" aria-busy="true">
          <div class="rotella" />
        </div>
      )}
      {aperta && url && <VisoreFoto url={url} chiudi={() => apri(false)} />}
    </div>
  );
}

export function Adesivo({ chat, id }: { chat: string; id: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const visto = useSulloSchermo(ref, true);
  const { url, fallito } = useUrlAllegato(chat, id, visto);
  return (
    <div ref={ref} class="adesivo">
      {fallito ? <span class="media-ko">!</span> : url ? <img src={url} alt={t('Adesivo')} /> : <div class="rotella piccola" />}
    </div>
  );
}

// A GIF is its picture, or for a video GIF a muted looping video.
export function Gif({ chat, id, a }: { chat: string; id: string; a: Allegato }) {
  const ref = useRef<HTMLDivElement>(null);
  const visto = useSulloSchermo(ref);
  const { url, fallito } = useUrlAllegato(chat, id, visto);
  const video = mimeSicuro(a.mime).startsWith('video/');
  return (
    <div ref={ref} class="gif">
      {fallito ? (
        <div class="media-ko">{t('non disponibile')}</div>
      ) : !url ? (
        <div class="media-attesa">
          <div class="rotella" />
        </div>
      ) : video ? (
        visto && <video src={url} muted loop autoPlay playsInline />
      ) : (
        <img src={url} alt="" />
      )}
      <span class="etichetta-gif">GIF</span>
    </div>
  );
}
