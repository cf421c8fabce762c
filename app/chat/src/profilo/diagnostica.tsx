// The audio diagnostics row: the local log of microphone, player and calls, and whether
// call lines may go to the chat server when a call's token asks for them.
import { useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { impostazioni } from '../shell/impostazioni';

const RIGHE_MOSTRATE = 120;

export function RigaDiagnostica() {
  const [aperta, impostaAperta] = useState(false);
  const [righe, impostaRighe] = useState<string[]>([]);
  const [copiato, impostaCopiato] = useState(false);
  const [invio, impostaInvio] = useState(() => impostazioni.diagnosiChiamate());

  const apri = () => {
    impostaRighe(impostazioni.leggiDiag());
    impostaCopiato(false);
    impostaAperta(!aperta);
  };
  const copia = async () => {
    try {
      await navigator.clipboard.writeText(impostazioni.leggiDiag().join('\n'));
      impostaCopiato(true);
    } catch {
      impostaCopiato(false);
    }
  };
  const svuota = () => {
    impostazioni.svuotaDiag();
    impostaRighe([]);
  };

  return (
    <div class="diagnostica">
      <button class="riga" data-riga="diagnostica" aria-expanded={aperta} onClick={apri}>
        <span class="testo-riga">
          <span class="titolo-riga">{t('Diagnostica audio')}</span>
          <span class="piccolo">{t('Registro locale di microfono, lettore e chiamate (solo numeri, nessun contenuto). Resta sul telefono.')}</span>
        </span>
      </button>
      {aperta && (
        <div class="scatola-diagnostica">
          <pre>{righe.length ? righe.slice(-RIGHE_MOSTRATE).join('\n') : t('Vuoto')}</pre>
          <div class="azioni-diagnostica">
            <button onClick={() => void copia()}>{copiato ? t('Copiato') : t('Copia')}</button>
            <button onClick={svuota}>{t('Svuota')}</button>
          </div>
          <label class="riga interruttore">
            <span class="testo-riga">
              <span class="titolo-riga">{t('Invia il registro delle chiamate quando il server lo chiede')}</span>
              <span class="piccolo">{t('Serve a capire una chiamata che non va: solo numeri e stati. Spento, il registro non lascia questo computer.')}</span>
            </span>
            <input
              type="checkbox"
              role="switch"
              data-interruttore="diagnosi-chiamate"
              checked={invio}
              onChange={(e) => {
                const si = e.currentTarget.checked;
                impostazioni.salvaDiagnosiChiamate(si);
                impostaInvio(si);
              }}
            />
          </label>
        </div>
      )}
    </div>
  );
}
