// The main view: the toast, the current tab's page, the navigation bar and the
// external-link guard. Later screens take their places here.
import { t } from '../lingua/lingua';
import { FoglioLink } from './foglio_link';
import type { Pannello, Scheda } from './navigazione';
import { InArrivo, NessunaChatAperta } from './schermi';
import { SeparatoreElenco } from './separatore';
import { AvvisiCollegamenti } from '../collega/avvisi_collegamenti';
import { PannelloDispositivi } from '../collega/pannello_dispositivi';
import { PaginaProfilo } from '../profilo/pagina_profilo';
import { PaginaCartella } from '../elenco/cartella';
import type { StatoElenco } from '../elenco/regole_elenco';
import { SchedaChat } from '../elenco/scheda_chat';
import { SchedaChiamate } from '../chiamate/registro';
import { VistaConversazione } from '../conversazione/vista_conversazione';
import { PannelloNuovaChat } from '../nuove/pannello_nuova_chat';
import { PannelloNuovoGruppo } from '../nuove/pannello_nuovo_gruppo';
import { PannelloNuovaCommunity } from '../nuove/pannello_nuova_community';

// Line icons drawn in a 24-unit box, so no icon font or emoji font is needed.
const SCHEDE: { id: Scheda; etichetta: string; icona: string }[] = [
  { id: 'chat', etichetta: 'Chat', icona: 'M4 5h16v11H9l-5 4z' },
  { id: 'storie', etichetta: 'Storie', icona: 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8' },
  { id: 'chiamate', etichetta: 'Chiamate', icona: 'M5 4h4l2 5l-3 2a11 11 0 0 0 5 5l2-3l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2' },
  { id: 'profilo', etichetta: 'Profilo', icona: 'M12 4a4 4 0 1 0 0 8a4 4 0 1 0 0-8M4 21a8 8 0 0 1 16 0' },
];

export interface PropsPrincipale {
  scheda: Scheda;
  pannello: Pannello | null;
  cartella: Pannello | null;  // the folder a conversation was opened from
  elenco: StatoElenco;
  ricaricaElenco: () => void;
  apriChat: (id: string, vai?: string, testo?: string) => void;
  chatEliminata: (id: string) => void;
  richiestaCerca: number;
  cercaGestita: () => void;
  mostraAvviso: (testo: string) => void;
  versione: number;
  visibile: boolean;  // the open conversation is in front of the user
  chiudiPannello: () => void;
  cambiaScheda: (s: Scheda) => void;
  avviso: string | null;
  chiudiAvviso: () => void;
  apriLink: (url: string) => void;
  larghezzaElenco: number;
  cambiaLarghezzaElenco: (px: number) => void;
  salvaLarghezzaElenco: (px: number) => void;
  account: Record<string, unknown>;
  apriPannello: (p: Pannello) => void;
  scollegato: () => void;  // this computer was unlinked
  uscito: () => void;      // this computer's archive was wiped
}

const testo = (v: unknown) => (typeof v === 'string' ? v : '');

export function Principale(p: PropsPrincipale) {
  const { scheda, pannello, chiudiPannello, cambiaScheda, avviso, chiudiAvviso, apriLink } = p;
  const inCartella = pannello?.tipo === 'archiviate' || pannello?.tipo === 'bloccate';
  const coperta = pannello && !inCartella;
  // A folder page takes the list's place; a conversation opened from it shows beside it.
  const cartella = inCartella ? pannello : pannello?.tipo === 'chat' ? p.cartella : null;
  const aperta = pannello?.tipo === 'chat' ? (pannello.id ?? null) : null;
  // A chat just made: the list learns of it, the conversation opens.
  const nuova = (id: string) => {
    p.ricaricaElenco();
    p.apriChat(id);
  };
  return (
    <main
      class={coperta ? 'pila coperta' : 'pila'}
      data-fase="pronta"
      data-scheda={scheda}
      style={{ '--larghezza-elenco': `${p.larghezzaElenco}px` }}
    >
      {avviso && (
        <div class="avviso-breve" role="status" onClick={chiudiAvviso}>
          {avviso}
        </div>
      )}
      <AvvisiCollegamenti
        azioni={{
          apriDispositivi: () => {
            cambiaScheda('profilo');
            p.apriPannello({ tipo: 'dispositivi' });
          },
          esciSocial: async () => {
            throw new Error(t('Orvena Social non è ancora disponibile in questa versione.'));
          },
        }}
      />
      {scheda === 'profilo' ? (
        <PaginaProfilo
          nome={testo(p.account.nomeProfilo) || testo(p.account.nomeUtente)}
          principale={p.account.principale !== false}
          dispositivo={testo(p.account.dispositivo) || null}
          apriDispositivi={() => p.apriPannello({ tipo: 'dispositivi' })}
          uscito={p.uscito}
        />
      ) : scheda === 'chat' && cartella ? (
        <PaginaCartella
          tipo={cartella.tipo === 'bloccate' ? 'bloccate' : 'archiviate'}
          elenco={p.elenco}
          aperta={aperta}
          chiudi={chiudiPannello}
          apri={(id) => p.apriChat(id)}
          ricarica={p.ricaricaElenco}
          eliminata={p.chatEliminata}
        />
      ) : scheda === 'chat' ? (
        <SchedaChat
          elenco={p.elenco}
          aperta={aperta}
          ricarica={p.ricaricaElenco}
          apri={p.apriChat}
          apriPannello={(tipo) => p.apriPannello({ tipo })}
          eliminata={p.chatEliminata}
          richiestaCerca={p.richiestaCerca}
          cercaGestita={p.cercaGestita}
        />
      ) : scheda === 'chiamate' ? (
        <SchedaChiamate
          versione={p.versione}
          chatEsiste={(id) => p.elenco.chat.some((c) => c.id === id)}
          chat={p.elenco.chat}
          apriChat={(id) => {
            cambiaScheda('chat');
            p.apriChat(id);
          }}
        />
      ) : (
        <InArrivo titolo={SCHEDE.find((s) => s.id === scheda)!.etichetta} />
      )}
      {scheda === 'chat' && (
        <SeparatoreElenco
          larghezza={p.larghezzaElenco}
          infoAperta={false}
          cambia={p.cambiaLarghezzaElenco}
          salva={p.salvaLarghezzaElenco}
        />
      )}
      {scheda === 'chat' && (!pannello || inCartella) && <NessunaChatAperta />}
      {pannello && !inCartella && (
        <div class="pannello" data-pannello={pannello.tipo} data-chat-aperta={pannello.tipo === 'chat' ? pannello.id : undefined}>
          {pannello.tipo === 'dispositivi' ? (
            <PannelloDispositivi chiudi={chiudiPannello} scollegato={p.scollegato} />
          ) : pannello.tipo === 'chat' && pannello.id ? (
            <VistaConversazione
              key={`${pannello.id}\n${pannello.vai ?? ''}`}
              id={pannello.id}
              vai={pannello.vai}
              versione={p.versione}
              visibile={p.visibile}
              io={testo(p.account.id)}
              elenco={p.elenco.chat}
              chiudi={chiudiPannello}
              apriChat={(id) => p.apriChat(id)}
              ricaricaElenco={p.ricaricaElenco}
            />
          ) : pannello.tipo === 'nuova' ? (
            <PannelloNuovaChat chiudi={chiudiPannello} apriGruppo={() => p.apriPannello({ tipo: 'gruppo' })} apriChat={nuova} />
          ) : pannello.tipo === 'gruppo' ? (
            <PannelloNuovoGruppo
              chiudi={chiudiPannello}
              creato={(id, avviso) => {
                nuova(id);
                if (avviso) p.mostraAvviso(avviso);
              }}
            />
          ) : pannello.tipo === 'community' ? (
            <PannelloNuovaCommunity chiudi={chiudiPannello} creata={nuova} />
          ) : (
            <>
              <button class="chiudi" aria-label={t('Chiudi')} onClick={chiudiPannello}>
                ←
              </button>
              <InArrivo titolo={pannello.tipo === 'invita' ? 'Invita amici' : 'Orvena Chat'} />
            </>
          )}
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
            <svg viewBox="0 0 24 24" aria-hidden="true">
              <path d={s.icona} />
            </svg>
            <span class="etichetta">{t(s.etichetta)}</span>
          </button>
        ))}
      </nav>
      <FoglioLink apri={apriLink} />
    </main>
  );
}
