// The sign-in screen of this computer: a name, then the link code for the phone to scan,
// the wait for its decision, and the outcome.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { apiCollega, dorme, integrazione } from '../ponte';
import { testoErrore } from '../shell/errori';
import { diagnostica } from '../shell/impostazioni';
import { attendiDecisione, minutiSecondi, secondiRestanti } from './attesa';
import { NOME_MASSIMO, nomeDaMandare, nomeDerivato, TIPO_QUESTO } from './dispositivo';
import { Qr } from './qr';

type Fase = 'nome' | 'qr' | 'arrivo' | 'negato' | 'scaduto';

const CIFRATE = 'Le chat sono cifrate end-to-end anche su questo dispositivo.';

// `avviso`: why the computer is here again (it was unlinked), shown until it links.
export function SchermoCollega({ collegato, avviso = null }: { collegato: () => void; avviso?: string | null }) {
  const derivato = nomeDerivato(navigator.userAgent);
  const [fase, impostaFase] = useState<Fase>('nome');
  const [nome, impostaNome] = useState(derivato);
  const [qr, impostaQr] = useState('');
  const [scadenza, impostaScadenza] = useState(0);
  const [restanti, impostaRestanti] = useState(0);
  const [occupato, impostaOccupato] = useState(false);
  const [errore, impostaErrore] = useState('');
  const attivo = useRef(true);
  // Each "Mostra il QR" waits on its own: a wait left by "Indietro" never polls again.
  const giro = useRef(0);

  useEffect(() => () => void (attivo.current = false), []);

  // The countdown between the long polls.
  useEffect(() => {
    if (fase !== 'qr') return;
    const timer = setInterval(() => impostaRestanti(secondiRestanti(scadenza, Date.now())), 1000);
    return () => clearInterval(timer);
  }, [fase, scadenza]);

  const mostra = async () => {
    const mio = ++giro.current;
    attivo.current = true;
    impostaOccupato(true);
    impostaErrore('');
    try {
      const r = await apiCollega.inizia(nomeDaMandare(nome, navigator.userAgent), TIPO_QUESTO);
      const fine = Date.now() + Number(r.scadeS) * 1000;
      impostaQr(String(r.qr));
      impostaScadenza(fine);
      impostaRestanti(secondiRestanti(fine, Date.now()));
      impostaFase('qr');
      integrazione.tracciaNativa(`qr ${r.qr}`);
      const esito = await attendiDecisione(
        {
          attendi: () => apiCollega.attendi(20),
          attivo: () => attivo.current && giro.current === mio,
          restanti: impostaRestanti,
          errore: (e) => impostaErrore(testoErrore(e)),
          adesso: () => Date.now(),
          dorme,
        },
        fine,
      );
      if (esito === 'lasciato') return;
      impostaFase(esito === 'approvato' ? 'arrivo' : esito);
      if (esito === 'approvato') {
        diagnostica('collegato');
        await dorme(600);
        collegato();
      }
    } catch (e) {
      impostaErrore(testoErrore(e));
    } finally {
      impostaOccupato(false);
    }
  };

  const indietro = () => {
    attivo.current = false;
    giro.current++;
    apiCollega.annulla().catch(() => {});
    impostaFase('nome');
  };

  const ricomincia = () => {
    attivo.current = true;
    impostaErrore('');
    impostaFase('nome');
  };

  return (
    <main class="collega" data-fase="fuori" data-collega={fase}>
      <div class="scheda-collega">
        <section class="guida">
          {(fase === 'nome' || fase === 'qr') && (
            <button class="indietro" aria-label={t('Indietro')} title={t('Indietro')} onClick={indietro}>
              ←
            </button>
          )}
          <div class="marchio">
            <img src="icona.png" alt="" width={40} height={40} />
            <span>Orvena Chat</span>
          </div>
          {avviso && <p class="avviso-scollegato" role="alert">{avviso}</p>}
          <h1>{t('Collega a un telefono')}</h1>
          <p class="intro">{t("Usa qui lo stesso account che hai sul telefono. {0}", t(CIFRATE))}</p>
          <ol class="passi">
            <li>
              <span>{t('Apri Orvena Chat sul telefono')}</span>
            </li>
            <li>
              <span>
                {t('Profilo ›')} <b>{t('Dispositivi collegati')}</b> › <b>{t('Collega un dispositivo')}</b>
              </span>
            </li>
            <li>
              <span>
                {t('Inquadra questo codice e conferma')}
                {fase === 'qr' && <span class="nome-scelto"> «{nome.trim() || derivato}»</span>}
              </span>
            </li>
          </ol>
          {fase === 'nome' ? (
            <label class="campo">
              <span>{t('Nome di questo dispositivo')}</span>
              <input
                value={nome}
                maxLength={NOME_MASSIMO}
                onInput={(e) => impostaNome((e.currentTarget as HTMLInputElement).value)}
              />
            </label>
          ) : (
            <p class="nome-fisso">
              <b>{nome.trim() || derivato}</b>
            </p>
          )}
          <p class="nota">{t('Il nome lo vedi sul telefono quando approvi, e poi in «Dispositivi collegati».')}</p>
        </section>
        <section class="area-codice">
          {fase === 'nome' && (
            <>
              <svg class="icona-qr" viewBox="0 0 24 24" aria-hidden="true">
                <path d="M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h2v2h-2zM18 18h2v2h-2zM14 18h2M18 14h2" />
              </svg>
              <button class="primario" disabled={occupato} onClick={() => void mostra()}>
                {occupato && <span class="rotella piccola" aria-hidden="true" />}
                {t('Mostra il QR')}
              </button>
            </>
          )}
          {fase === 'qr' && (
            <>
              <Qr testo={qr} etichetta={t('Codice di collegamento')} classe="qr-collega" />
              <p class="conto" role="status">
                {t('Valido ancora')} {minutiSecondi(restanti)}
                {t(". In attesa dell'approvazione…")} <span class="rotella piccola" aria-hidden="true" />
              </p>
            </>
          )}
          {fase === 'arrivo' && (
            <p class="conto" role="status">
              <span class="rotella piccola" aria-hidden="true" /> {t('Collegato. Sto preparando le chat…')}
            </p>
          )}
          {fase === 'negato' && (
            <>
              <p role="alert">{t('Il collegamento è stato negato dal telefono.')}</p>
              <button class="primario" onClick={ricomincia}>{t('Riprova')}</button>
            </>
          )}
          {fase === 'scaduto' && (
            <>
              <p role="alert">{t('Il QR è scaduto.')}</p>
              <button class="primario" onClick={ricomincia}>{t('Genera un QR nuovo')}</button>
            </>
          )}
          {errore && <p class="errore-riga" role="alert">{errore}</p>}
        </section>
        <p class="piede">{t(CIFRATE)}</p>
      </div>
    </main>
  );
}
