// The main view: the toast, the current tab's page, the navigation bar and the
// external-link guard. Later screens take their places here.
import { t } from '../lingua/lingua';
import { FoglioLink } from './foglio_link';
import type { Pannello, Scheda } from './navigazione';
import { InArrivo, NessunaChatAperta } from './schermi';

const SCHEDE: { id: Scheda; etichetta: string; icona: string }[] = [
  { id: 'chat', etichetta: 'Chat', icona: '💬' },
  { id: 'storie', etichetta: 'Storie', icona: '◎' },
  { id: 'chiamate', etichetta: 'Chiamate', icona: '✆' },
  { id: 'profilo', etichetta: 'Profilo', icona: '☺' },
];

const TITOLI: Record<Scheda, string> = {
  chat: 'Chat',
  storie: 'Storie',
  chiamate: 'Chiamate',
  profilo: 'Profilo',
};

export interface PropsPrincipale {
  scheda: Scheda;
  pannello: Pannello | null;
  chiudiPannello: () => void;
  cambiaScheda: (s: Scheda) => void;
  avviso: string | null;
  chiudiAvviso: () => void;
  apriLink: (url: string) => void;
}

export function Principale({ scheda, pannello, chiudiPannello, cambiaScheda, avviso, chiudiAvviso, apriLink }: PropsPrincipale) {
  const coperta = pannello && pannello.tipo !== 'archiviate' && pannello.tipo !== 'bloccate';
  return (
    <main class={coperta ? 'pila coperta' : 'pila'} data-fase="pronta" data-scheda={scheda}>
      {avviso && (
        <div class="avviso-breve" role="status" onClick={chiudiAvviso}>
          {avviso}
        </div>
      )}
      <InArrivo titolo={TITOLI[scheda]} />
      {scheda === 'chat' && !pannello && <NessunaChatAperta />}
      {pannello && (
        <div class="pannello" data-pannello={pannello.tipo}>
          <button class="chiudi" aria-label={t('Chiudi')} onClick={chiudiPannello}>
            ←
          </button>
          <InArrivo titolo={pannello.tipo === 'invita' ? 'Invita amici' : 'Orvena Chat'} />
        </div>
      )}
      <nav class="barra-basso" aria-label={t('Sezioni')}>
        {SCHEDE.map((s) => (
          <button
            key={s.id}
            class={s.id === scheda ? 'on' : undefined}
            aria-label={t(s.etichetta)}
            title={t(s.etichetta)}
            aria-current={s.id === scheda ? 'page' : undefined}
            onClick={() => cambiaScheda(s.id)}
          >
            <span aria-hidden="true">{s.icona}</span>
            <span class="etichetta">{t(s.etichetta)}</span>
          </button>
        ))}
      </nav>
      <FoglioLink apri={apriLink} />
    </main>
  );
}
