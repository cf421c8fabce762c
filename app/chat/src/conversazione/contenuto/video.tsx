// A video in a bubble: its preview picture, a play mark and the duration; a click reads
// it and opens the viewer.
import { useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { urlAllegato, urlPronto } from './cache_allegati';
import { Icona, VisoreVideo } from './media';
import { durataTesto, type Allegato } from './regole';

export function Video({ chat, id, a }: { chat: string; id: string; a: Allegato }) {
  const [stato, imposta] = useState<'' | 'carica' | 'ko'>('');
  const [url, impostaUrl] = useState<string | null>(null);
  const apri = async () => {
    if (stato === 'carica') return;
    const pronto = urlPronto(chat, id);
    if (pronto) {
      impostaUrl(pronto);
      return;
    }
    imposta('carica');
    try {
      impostaUrl(await urlAllegato(chat, id));
      imposta('');
    } catch {
      imposta('ko');
    }
  };
  return (
    <div class="video-bolla">
      <button type="button" class="anteprima-video" aria-label={t('Video')} onClick={apri}>
        {a.anteprima ? <img src={`data:image/jpeg;base64,${a.anteprima}`} alt="" /> : <span class="senza-anteprima" />}
        <span class="segno-play">{stato === 'carica' ? <span class="rotella piccola" /> : <Icona nome="play" />}</span>
        <span class="durata-video">
          <Icona nome="camera" />
          {stato === 'ko' ? t('non disponibile') : a.durata !== null ? durataTesto(a.durata) : ''}
        </span>
      </button>
      {url && <VisoreVideo url={url} chiudi={() => impostaUrl(null)} />}
    </div>
  );
}
