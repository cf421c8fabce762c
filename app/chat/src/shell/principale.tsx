// The main view: the toast, the current tab's page, the navigation bar and the
// external-link guard. Later screens take their places here.
import { t } from '../lingua/lingua';
import { FoglioLink } from './foglio_link';
import type { Scheda } from './navigazione';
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
  cambiaScheda: (s: Scheda) => void;
  avviso: string | null;
  chiudiAvviso: () => void;
  apriLink: (url: string) => void;
}

export function Principale({ scheda, cambiaScheda, avviso, chiudiAvviso, apriLink }: PropsPrincipale) {
  return (
    <main class="pila" data-fase="pronta" data-scheda={scheda}>
      {avviso && (
        <div class="avviso-breve" role="status" onClick={chiudiAvviso}>
          {avviso}
        </div>
      )}
      <InArrivo titolo={TITOLI[scheda]} />
      {scheda === 'chat' && <NessunaChatAperta />}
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
