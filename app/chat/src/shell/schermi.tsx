// The places later screens fill. Until a screen exists its place says so plainly.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { verificaIdentita } from './identita';

export function InArrivo({ titolo }: { titolo: string }) {
  return (
    <section class="schermo vuoto" data-in-arrivo>
      <h1>{t(titolo)}</h1>
      <p>{t('Questa parte di Orvena Chat non è ancora disponibile in questa versione.')}</p>
    </section>
  );
}

export function NessunaChatAperta() {
  return (
    <section class="nessuna-chat">
      <img src="icona.png" alt="" width={96} height={96} />
      <h2>Orvena Chat</h2>
      <p>{t('Scegli una chat a sinistra. I messaggi sono cifrati end-to-end: nemmeno Orvena può leggerli.')}</p>
    </section>
  );
}

export function Attesa() {
  return (
    <main class="centrato" data-fase="apertura">
      <div class="rotella" role="progressbar" aria-label={t('Apertura di Orvena Chat…')} />
    </main>
  );
}

export function Fallita({ testo }: { testo: string }) {
  return (
    <main class="centrato" data-fase="errore">
      <div class="errore" role="alert">{testo}</div>
    </main>
  );
}

// Records of the archive did not open under this computer's key: nothing is overwritten
// until the user chooses to start over.
export function ArchivioIlleggibile({ ricomincia }: { ricomincia: () => Promise<void> }) {
  const [occupato, impostaOccupato] = useState(false);
  const [errore, impostaErrore] = useState('');
  const vai = () => {
    impostaOccupato(true);
    ricomincia().catch((e: unknown) => {
      impostaErrore(e instanceof Error ? e.message : String(e));
      impostaOccupato(false);
    });
  };
  return (
    <main class="centrato" data-fase="illeggibile">
      <h1>{t("L'archivio di questo computer non si può leggere.")}</h1>
      <p>
        {t(
          'Le chat salvate qui non si aprono con la chiave di questo computer: il portachiavi è stato sostituito o i dati sono danneggiati.',
        )}
      </p>
      <p>
        {t(
          'Puoi scollegare questo computer e ricominciare: le chat salvate qui vengono cancellate e tornano dal telefono quando lo ricolleghi. Toglilo anche da «Dispositivi collegati» sul telefono.',
        )}
      </p>
      <button class="primario pericolo" disabled={occupato} onClick={vai}>
        {t('Scollega e ricomincia')}
      </button>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
    </main>
  );
}

// Right when shown, and on every press, the identity check is asked; success unlocks.
export function Bloccata({ sblocca }: { sblocca: () => void }) {
  const [errore, impostaErrore] = useState('');
  const prova = () =>
    void verificaIdentita(t('Sblocca Orvena Chat'))
      .then((ok) => (ok ? sblocca() : impostaErrore(t('Password non confermata: riprova.'))))
      .catch((e: unknown) => impostaErrore(e instanceof Error ? e.message : String(e)));
  useEffect(prova, []);
  return (
    <main class="centrato" data-fase="bloccata">
      <img src="icona.png" alt="" width={96} height={96} />
      <h1>{t('Orvena Chat è bloccata')}</h1>
      <button class="primario" onClick={prova}>
        <svg class="icona" viewBox="0 0 24 24" aria-hidden="true">
          <path d="M12 11v4M8 12a4 4 0 0 1 8 0v3M5 11a7 7 0 0 1 14 0v2M9 19a9 9 0 0 0 1-5M15 19c.6-1.3 1-2.6 1-4" />
        </svg>
        {t('Sblocca')}
      </button>
      <p class="nota">{t('Si sblocca con la password di questo computer.')}</p>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
    </main>
  );
}
