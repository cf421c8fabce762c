// New chat: to the group panel, the address book's people who use Orvena Chat (and those
// to invite), and a person looked up by number or user name.
import { useRef, useState } from 'preact/hooks';
import { Avatar } from '../elenco/avatar';
import { t } from '../lingua/lingua';
import { api } from '../ponte';
import { testoErrore } from '../shell/errori';
import {
  filtraInvitabili, idChat, leggiRubrica, leggiTrovato, MAX_RICERCA, MIN_RICERCA, nomeTrovato,
  SOGLIA_FILTRO_INVITABILI, type IscrittoRubrica, type NonIscritto, type Trovato,
} from './regole';
import { Testata } from './testata';

export interface PropsNuovaChat {
  chiudi(): void;
  apriGruppo(): void;
  apriChat(id: string): void;
  // The invite panel and sheet, where the shell has them: without them their controls stay out.
  apriInviti?(): void;
  invita?(numero: string): void;
}

type Rubrica = { trovati: IscrittoRubrica[]; nonIscritti: NonIscritto[] };

const ICONA_GRUPPO = 'M9 11a3 3 0 1 0 0-6a3 3 0 1 0 0 6M3 19a6 6 0 0 1 12 0M16 11a2.5 2.5 0 1 0 0-5M17 14a5 5 0 0 1 4 5';
const ICONA_RUBRICA = 'M6 3h12v18H6zM4 7h2M4 12h2M4 17h2M12 8a2 2 0 1 0 0 4a2 2 0 1 0 0-4M9 16a3 3 0 0 1 6 0';

function Voce({ icona, titolo, sotto, onClick, espansa }: {
  icona: string;
  titolo: string;
  sotto: string;
  onClick(): void;
  espansa?: boolean;
}) {
  return (
    <button type="button" class="riga voce-nuove" aria-expanded={espansa} onClick={onClick}>
      <span class="cerchio-icona" aria-hidden="true">
        <svg class="icona" viewBox="0 0 24 24">
          <path d={icona} />
        </svg>
      </span>
      <span class="testo-riga">
        <span class="nome">{titolo}</span>
        <span class="piccolo">{sotto}</span>
      </span>
    </button>
  );
}

function Ufficiale() {
  return (
    <span class="distintivo" title={t('Account ufficiale di Orvena')}>
      {t('Ufficiale')}
    </span>
  );
}

export function PannelloNuovaChat(p: PropsNuovaChat) {
  const [rubrica, impostaRubrica] = useState<Rubrica | null>(null);
  const [leggendo, impostaLeggendo] = useState(false);
  const [erroreRubrica, impostaErroreRubrica] = useState('');
  const [filtro, impostaFiltro] = useState('');

  const [testo, impostaTesto] = useState('');
  const [cercando, impostaCercando] = useState(false);
  const [trovato, impostaTrovato] = useState<{ persona: Trovato; scritto: string } | null>(null);
  const [apertura, impostaApertura] = useState(false);
  const [errore, impostaErrore] = useState('');
  // A newer search makes an older answer stale.
  const ricerca = useRef(0);

  const leggi = async () => {
    if (leggendo) return;
    impostaLeggendo(true);
    impostaErroreRubrica('');
    try {
      impostaRubrica(leggiRubrica(await api.rubrica()));
    } catch (e) {
      impostaErroreRubrica(testoErrore(e));
    } finally {
      impostaLeggendo(false);
    }
  };

  // A chat with someone from the address book, or with the person found.
  const apri = async (id: string, nome: string, nomeUtente: string | null, mostraErrore: (s: string) => void) => {
    if (apertura) return;
    impostaApertura(true);
    mostraErrore('');
    try {
      p.apriChat(idChat(await api.apriChat(id, nome, nomeUtente ?? undefined)));
    } catch (e) {
      mostraErrore(testoErrore(e));
    } finally {
      impostaApertura(false);
    }
  };

  const scritto = testo.trim();
  const cerca = async () => {
    if (scritto.length < MIN_RICERCA) return;
    const n = ++ricerca.current;
    impostaCercando(true);
    impostaErrore('');
    impostaTrovato(null);
    try {
      const persona = leggiTrovato(await api.cerca(scritto));
      if (n === ricerca.current) impostaTrovato({ persona, scritto });
    } catch (e) {
      if (n === ricerca.current) impostaErrore(testoErrore(e));
    } finally {
      if (n === ricerca.current) impostaCercando(false);
    }
  };

  const invitabili = rubrica ? filtraInvitabili(rubrica.nonIscritti, filtro) : [];
  return (
    <section class="pagina-pannello nuove" data-nuove="chat">
      <Testata titolo={t('Nuova chat')} chiudi={p.chiudi} />
      <Voce icona={ICONA_GRUPPO} titolo={t('Nuovo gruppo')} sotto={t('Scegli le persone e dai un nome al gruppo')} onClick={() => p.apriGruppo()} />
      <Voce
        icona={ICONA_RUBRICA}
        titolo={t('Dalla rubrica')}
        sotto={t("Al server va solo un frammento dell'impronta dei numeri")}
        espansa={rubrica !== null}
        onClick={() => void leggi()}
      />
      {leggendo && <span class="rotella piccola" role="progressbar" aria-label={t('Dalla rubrica')} />}
      {erroreRubrica && <p class="errore-riga" role="alert">{erroreRubrica}</p>}
      {rubrica && (
        <div class="rubrica" data-rubrica>
          {rubrica.trovati.length === 0 ? (
            <p class="tenue">{t('Nessuno dei tuoi contatti usa ancora Orvena Chat.')}</p>
          ) : (
            rubrica.trovati.map((c) => (
              <button
                type="button"
                key={c.id}
                class="riga"
                data-contatto={c.id}
                disabled={apertura}
                onClick={() => void apri(c.id, c.nome, c.nomeUtente, impostaErroreRubrica)}
              >
                <Avatar nome={c.nome} chi={c.id} />
                <span class="testo-riga">
                  <span class="nome">
                    {c.nome}
                    {c.ufficiale && <Ufficiale />}
                  </span>
                  <span class="piccolo">{c.numero ?? (c.nomeUtente ? `@${c.nomeUtente}` : '')}</span>
                </span>
              </button>
            ))
          )}
          {rubrica.nonIscritti.length > 0 && (
            <section class="invita-rubrica">
              <div class="titolo-sezione">
                <h2 class="etichetta-sezione">{t('Invita su Orvena Chat')}</h2>
                {p.apriInviti && (
                  <button type="button" class="collegamento" onClick={() => p.apriInviti!()}>
                    {t('Più contatti')}
                  </button>
                )}
              </div>
              {rubrica.nonIscritti.length > SOGLIA_FILTRO_INVITABILI && (
                <input
                  type="search"
                  value={filtro}
                  maxLength={MAX_RICERCA}
                  placeholder={t('Cerca un contatto')}
                  aria-label={t('Cerca un contatto')}
                  onInput={(e) => impostaFiltro(e.currentTarget.value)}
                />
              )}
              <ul class="righe">
                {invitabili.map((c) => (
                  <li key={c.numero}>
                    <Avatar nome={c.nome} />
                    <span class="testo-riga">
                      <span class="nome">{c.nome}</span>
                      <span class="piccolo">{c.numero}</span>
                    </span>
                    {p.invita && (
                      <button type="button" onClick={() => p.invita!(c.numero)}>
                        {t('Invita')}
                      </button>
                    )}
                  </li>
                ))}
              </ul>
            </section>
          )}
        </div>
      )}
      <p class="spiega-cerca">{t('Oppure scrivi il numero di telefono (con il prefisso, per esempio +39) o il nome utente.')}</p>
      <div class="campo-cerca">
        <input
          type="text"
          value={testo}
          maxLength={MAX_RICERCA}
          placeholder={t('+39 333 123 4567 o @nome')}
          aria-label={t('+39 333 123 4567 o @nome')}
          autocomplete="off"
          onInput={(e) => {
            impostaTesto(e.currentTarget.value);
            impostaErrore('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.isComposing) {
              e.preventDefault();
              void cerca();
            }
          }}
        />
        <button type="button" class="primario" disabled={scritto.length < MIN_RICERCA} aria-busy={cercando} onClick={() => void cerca()}>
          {cercando && <span class="rotella piccola" aria-hidden="true" />}
          {t('Cerca')}
        </button>
      </div>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
      {trovato && (
        <div class="scheda-trovato" data-trovato={trovato.persona.id}>
          <Avatar nome={nomeTrovato(trovato.persona, trovato.scritto)} chi={trovato.persona.id} />
          <span class="testo-riga">
            <span class="nome">
              {nomeTrovato(trovato.persona, trovato.scritto)}
              {trovato.persona.ufficiale && <Ufficiale />}
            </span>
            <span class="piccolo">{t('È su Orvena Chat')}</span>
          </span>
          <button
            type="button"
            class="primario"
            disabled={apertura}
            onClick={() =>
              void apri(trovato.persona.id, nomeTrovato(trovato.persona, trovato.scritto), trovato.persona.nomeUtente, impostaErrore)
            }
          >
            {t('Scrivi')}
          </button>
        </div>
      )}
    </section>
  );
}
