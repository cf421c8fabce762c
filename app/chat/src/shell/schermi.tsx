// The places later screens fill. Until a screen exists its place says so plainly.
import { t } from '../lingua/lingua';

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

export function NonCollegato() {
  return (
    <main class="centrato" data-fase="fuori">
      <h1>{t('Collega questo computer')}</h1>
      <p>{t('Questo computer non è ancora collegato a un account. Il collegamento con il telefono arriva con la prossima versione.')}</p>
    </main>
  );
}

export function Bloccata({ sblocca }: { sblocca: () => void }) {
  return (
    <main class="centrato" data-fase="bloccata">
      <h1>{t('Orvena Chat è bloccata')}</h1>
      <button class="primario" onClick={sblocca}>{t('Sblocca')}</button>
    </main>
  );
}
