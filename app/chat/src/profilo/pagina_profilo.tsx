// The profile tab: for now the rows of this computer's account, the linked devices, the
// app lock, audio diagnostics, and signing out of this computer.
import { useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api, apiCollega, ErroreRisposta } from '../ponte';
import { testoErroreBreve } from '../shell/errori';
import { InterruttoreBlocco } from './blocco';
import { RigaDiagnostica } from './diagnostica';

export interface PropsProfilo {
  nome: string;
  principale: boolean;
  dispositivo: string | null;
  apriDispositivi(): void;
  uscito(): void;  // back to sign-in
}

export function PaginaProfilo(p: PropsProfilo) {
  const [errore, impostaErrore] = useState('');
  const [esci, impostaEsci] = useState(false);

  // A linked computer leaves the account on the server first, so it does not keep a
  // device slot and a live token after its keys are gone.
  const cancellaTutto = async () => {
    impostaErrore('');
    if (p.dispositivo) {
      try {
        await apiCollega.scollega(p.dispositivo);
      } catch (e) {
        // 401: the server no longer knows this device.
        if (!(e instanceof ErroreRisposta && e.stato === 401)) {
          impostaErrore(testoErroreBreve(e));
          return;
        }
      }
    }
    await api.cancellaTutto().catch(() => {});
    p.uscito();
  };

  return (
    <section class="schermo profilo" data-pagina="profilo">
      <h1>{p.nome || t('Profilo')}</h1>
      <button class="riga" onClick={p.apriDispositivi} data-riga="dispositivi">
        <span class="testo-riga">
          <span class="titolo-riga">{t('Dispositivi collegati')}</span>
          <span class="piccolo">
            {p.principale ? t('iPad, tablet, Chat web') : t('Questo dispositivo è collegato al tuo telefono.')}
          </span>
        </span>
      </button>
      <h2 class="etichetta-sezione">{t('Account')}</h2>
      <InterruttoreBlocco errore={impostaErrore} />
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
      <RigaDiagnostica />
      <div class="esci">
        <button class="pericolo" onClick={() => impostaEsci(!esci)}>{t('Esci e cancella da questo computer')}</button>
        {esci && (
          <>
            <p>{t('Le chat e le chiavi di questo computer verranno cancellate per sempre. Per rientrare lo colleghi di nuovo al telefono.')}</p>
            <button class="pericolo pieno" onClick={() => void cancellaTutto()}>{t('Cancella tutto')}</button>
          </>
        )}
      </div>
    </section>
  );
}
