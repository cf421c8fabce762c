// The call layer above the shell: the call screen while a call exists, and the two overlays
// that outlive it, the quick-reply sheet and a short notice.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api, apiChat } from '../ponte';
import { testoErrore } from '../shell/errori';
import { Foglio } from '../comuni/foglio';
import { oraMessaggio } from '../conversazione/regole_conversazione';
import { SchermoChiamata } from './schermo';
import { ascoltaAvvisi, sessione, strato } from './servizio';
import type { Chiamata } from './strato';

const AVVISO_SCHERMO_MS = 2500;
const AVVISO_FUORI_MS = 2600;  // the quick reply's and the reminder's, which outlive the screen
const RICORDA_TRA_S = 3600;
const RISPOSTE = ['Non posso rispondere, ti richiamo', 'Sono in riunione', 'Scrivimi'];
const MASSIMO_TESTO = 500;

function RispostaRapida({ c, chiudi, inviato }: { c: Chiamata; chiudi: () => void; inviato: (testo: string) => void }) {
  const [scrivi, impostaScrivi] = useState(false);
  const [testo, impostaTesto] = useState('');
  const [errore, impostaErrore] = useState<string | null>(null);
  const manda = async (messaggio: string) => {
    if (!messaggio.trim()) return;
    try {
      await apiChat.testo(c.chat, messaggio.trim());
      chiudi();
      inviato(t('Messaggio inviato a {0}', c.nome));
    } catch (e) {
      impostaErrore(testoErrore(e));
    }
  };
  const titolo = t('Rispondi a {0}', c.nome);
  return (
    <Foglio titolo={titolo} chiudi={chiudi} classe="risposta-rapida">
      <h2>{titolo}</h2>
      {RISPOSTE.map((r) => <button key={r} class="voce-risposta" onClick={() => void manda(t(r))}>{t(r)}</button>)}
      {scrivi ? (
        <>
          <textarea
            maxLength={MASSIMO_TESTO}
            placeholder={t('Scrivi…')}
            value={testo}
            onInput={(e) => impostaTesto((e.target as HTMLTextAreaElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                void manda(testo);
              }
            }}
          />
          <button class="pieno" onClick={() => void manda(testo)}>{t('Invia')}</button>
        </>
      ) : (
        <button class="voce-risposta" onClick={() => impostaScrivi(true)}>{t('Scrivi…')}</button>
      )}
      {errore && <p class="errore">{errore}</p>}
    </Foglio>
  );
}

export function LivelloChiamate() {
  const [chiamata, impostaChiamata] = useState(strato.attuale);
  const [, ridisegna] = useState(0);
  const [risposta, impostaRisposta] = useState<Chiamata | null>(null);
  const [avviso, impostaAvvisoPer] = useState<{ testo: string; ms: number } | null>(null);
  const impostaAvviso = (testo: string, ms = AVVISO_FUORI_MS) => impostaAvvisoPer({ testo, ms });
  useEffect(() => strato.ascolta(() => {
    impostaChiamata(strato.attuale);
    ridisegna((n) => n + 1);
  }), []);
  useEffect(() => ascoltaAvvisi((testo) => impostaAvviso(testo, AVVISO_SCHERMO_MS)), []);
  useEffect(() => {
    if (!avviso) return;
    const via = setTimeout(() => impostaAvvisoPer(null), avviso.ms);
    return () => clearTimeout(via);
  }, [avviso]);

  const rispostaRapida = async (c: Chiamata) => {
    await strato.rifiuta();
    impostaRisposta(c);
  };
  const ricordamelo = async (c: Chiamata) => {
    await strato.rifiuta();
    const ora = oraMessaggio(Date.now());
    await api.notificaLocale(t('Richiama {0}', c.nome), t('Ti aveva chiamato alle {0}', ora), c.chat, RICORDA_TRA_S).catch(() => {});
    impostaAvviso(t("Te lo ricordo fra un'ora"));
  };
  return (
    <>
      {chiamata && (
        <SchermoChiamata
          key={chiamata.cid}
          chiamata={chiamata}
          strato={strato}
          sessione={sessione}
          rispostaRapida={(c) => void rispostaRapida(c)}
          ricordamelo={(c) => void ricordamelo(c)}
          avviso={(testo) => impostaAvviso(testo, AVVISO_SCHERMO_MS)}
        />
      )}
      {risposta && <RispostaRapida c={risposta} chiudi={() => impostaRisposta(null)} inviato={(testo) => impostaAvviso(testo)} />}
      {avviso && <p class="avviso-chiamata" role="status">{avviso.testo}</p>}
    </>
  );
}
