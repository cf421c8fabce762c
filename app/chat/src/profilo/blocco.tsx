// The app-lock switch: turning it on needs the computer's identity check first.
import { useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api } from '../ponte';
import { verificaDisponibile, verificaIdentita } from '../shell/identita';
import { impostazioni } from '../shell/impostazioni';

export function InterruttoreBlocco({ errore }: { errore: (testo: string) => void }) {
  const [attivo, impostaAttivo] = useState(() => impostazioni.bloccoAttivo());
  const cambia = async () => {
    const nuovo = !attivo;
    if (nuovo) {
      const { disponibile, motivo } = await verificaDisponibile();
      if (!disponibile) {
        errore(t('Il blocco non si può attivare su questo computer: {0}', motivo ?? ''));
        return;
      }
      try {
        if (!(await verificaIdentita(t('Attiva il blocco di Orvena Chat')))) throw new Error(t('riprova'));
      } catch (e) {
        errore(t('Verifica non riuscita: ') + (e instanceof Error && e.message ? e.message : t('riprova')));
        return;
      }
    }
    impostazioni.impostaBlocco(nuovo);
    void api.schermoProtetto(nuovo);
    impostaAttivo(nuovo);
  };
  return (
    <label class="riga interruttore">
      <span class="testo-riga">
        <span class="titolo-riga">{t('Blocca con la password del computer')}</span>
        <span class="piccolo">{t("All'apertura e quando torni nell'app")}</span>
      </span>
      <input
        type="checkbox"
        role="switch"
        checked={attivo}
        onChange={(e) => {
          // The switch moves when the change is made, not on the click.
          e.currentTarget.checked = attivo;
          void cambia();
        }}
      />
    </label>
  );
}
