// The sheet of the external-link guard: it listens for the guard's window event, asks
// before leaving for a foreign site, and hands the link to the host exactly once.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { EVENTO_LINK, type DettaglioLink } from '../ponte/link';

export function FoglioLink({ apri }: { apri: (url: string) => void }) {
  const [dettaglio, imposta] = useState<DettaglioLink | null>(null);
  useEffect(() => {
    const ascolta = (e: Event) => imposta((e as CustomEvent<DettaglioLink>).detail);
    window.addEventListener(EVENTO_LINK, ascolta);
    return () => window.removeEventListener(EVENTO_LINK, ascolta);
  }, []);
  if (!dettaglio) return null;
  const chiudi = () => imposta(null);
  if ('errore' in dettaglio)
    return (
      <div class="copertura" onClick={chiudi}>
        <div class="foglio" role="dialog" aria-label={t('Link non valido')} onClick={(e) => e.stopPropagation()}>
          <h2>{t('Link non valido')}</h2>
          <p>{t('Questo link non si può aprire.')}</p>
          <button class="primario" onClick={chiudi}>{t('Chiudi')}</button>
        </div>
      </div>
    );
  const { url, host } = dettaglio;
  return (
    <div class="copertura" onClick={chiudi}>
      <div class="foglio" role="dialog" aria-label={t('Aprire un sito esterno?')} onClick={(e) => e.stopPropagation()}>
        <h2>{t('Aprire un sito esterno?')}</h2>
        <p>{t('Il link porta fuori da Orvena, su:')}</p>
        <p>
          <b class="host">{host}</b>
        </p>
        <p class="url">{url}</p>
        <p class="nota">
          {t('Aprilo solo se ti fidi di chi te l\'ha mandato. Orvena non ti chiederà mai password o codici tramite un link.')}
        </p>
        <div class="azioni">
          <button onClick={chiudi}>{t('Annulla')}</button>
          <button
            class="primario"
            onClick={() => {
              chiudi();
              apri(url);
            }}
          >
            {t('Apri')}
          </button>
        </div>
      </div>
    </div>
  );
}
