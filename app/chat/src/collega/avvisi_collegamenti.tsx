// The banner of new-link notices at the top of the main view.
import { useEffect, useState } from 'preact/hooks';
import { localeInterfaccia, t } from '../lingua/lingua';
import { apiCollega } from '../ponte';
import { testoErroreBreve } from '../shell/errori';
import { EVENTO_NUOVI_COLLEGAMENTI, impostazioni, type AvvisoCollegamento } from '../shell/impostazioni';
import { IconaDispositivo } from './pannello_dispositivi';

export interface AzioniAvvisi {
  apriDispositivi(): void;
  esciSocial(avviso: AvvisoCollegamento): Promise<void>;  // the social service's own sign-out
}

export function AvvisiCollegamenti({ azioni }: { azioni: AzioniAvvisi }) {
  const [avvisi, impostaAvvisi] = useState(() => impostazioni.leggiNuoviCollegamenti());
  const [errore, impostaErrore] = useState('');
  useEffect(() => {
    const rileggi = () => impostaAvvisi(impostazioni.leggiNuoviCollegamenti());
    window.addEventListener(EVENTO_NUOVI_COLLEGAMENTI, rileggi);
    return () => window.removeEventListener(EVENTO_NUOVI_COLLEGAMENTI, rileggi);
  }, []);
  if (avvisi.length === 0) return null;

  const togli = (a: AvvisoCollegamento) => impostazioni.togliNuovoCollegamento(a.chiave);
  const scollega = async (a: AvvisoCollegamento) => {
    impostaErrore('');
    try {
      if (a.tipo === 'chat') {
        if (a.dispositivo === undefined) {
          azioni.apriDispositivi();
          return;
        }
        await apiCollega.scollega(String(a.dispositivo));
      } else {
        await azioni.esciSocial(a);
      }
      togli(a);
    } catch (e) {
      impostaErrore(testoErroreBreve(e));
    }
  };

  return (
    <div class="avvisi-collegamenti" role="region" aria-label={t('Nuovo dispositivo collegato')}>
      {avvisi.map((a) => (
        <div class="avviso-collegamento" key={a.chiave} data-avviso={a.chiave}>
          <IconaDispositivo web={false} />
          <div class="testo-riga">
            <b>{a.tipo === 'chat' ? t('Nuovo dispositivo collegato') : t('Nuovo accesso a Orvena Social da un computer')}</b>
            <div class="piccolo">
              {a.nome}
              {a.dettaglio && ` · ${a.dettaglio}`} · {new Date(a.quando).toLocaleString(localeInterfaccia(), { dateStyle: 'short', timeStyle: 'short' })}
            </div>
            <div class="piccolo">
              {a.tipo === 'chat'
                ? t('Se non sei stato tu, scollegalo subito.')
                : t('Il Social ha ricevuto solo il tuo nome utente: le chat restano sui tuoi dispositivi. Se non sei stato tu, scollegalo subito.')}
            </div>
          </div>
          <div class="azioni">
            <button class="pericolo" onClick={() => void scollega(a)}>{t('Scollega')}</button>
            <button onClick={() => togli(a)}>{a.tipo === 'chat' ? t('Sono io') : t('Ho capito')}</button>
          </div>
        </div>
      ))}
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
    </div>
  );
}
