// The conversation's header: back, avatar, name with its marks, the status line, and the
// "Altro" menu with the chat's actions that exist on this computer.
import { useState } from 'preact/hooks';
import { localeInterfaccia, t } from '../lingua/lingua';
import { api, apiChat, chatWeb } from '../ponte';
import { silenziata } from '../shell/contatore';
import { testoErrore } from '../shell/errori';
import { verificaIdentita } from '../shell/identita';
import { Foglio } from '../comuni/foglio';
import { Avatar } from '../elenco/avatar';
import { ICONA_CHIAMA, ICONA_VIDEO } from '../chiamate/condivisione';
import { strato } from '../chiamate/servizio';
import { ConfermaElimina, FoglioSilenzia } from '../elenco/menu_chat';
import { oraMessaggio } from './regole_conversazione';
import type { Conversazione } from './tipi';

export interface PropsIntestazione {
  conv: Conversazione;
  chiudi: () => void;
  azione: (dati: Record<string, unknown>) => Promise<void>;
  eliminata: () => void;
  errore: (testo: string) => void;
  avviso: (testo: string) => void;
  ricaricaElenco: () => void;
  ricarica: () => void;
  cerca: () => void;
  timer: () => void;
  sfondo: () => void;
  sicurezza: () => void;
  segnala: () => void;
}

function ultimoAccesso(ts: number, adesso: number): string {
  const d = new Date(ts);
  const ora = oraMessaggio(ts);
  const oggi = new Date(adesso);
  const ieri = new Date(adesso - 86_400_000);
  if (d.toDateString() === oggi.toDateString()) return t('oggi alle {0}', ora);
  if (d.toDateString() === ieri.toDateString()) return t('ieri alle {0}', ora);
  return t('{0} alle {1}', d.toLocaleDateString(localeInterfaccia(), { day: 'numeric', month: 'short' }), ora);
}

export function rigaStato(c: Conversazione, adesso: number): { testo: string; lucchetto: boolean } {
  if (c.tipo === 'salvati') return { testo: t('solo su questo telefono, cifrati'), lucchetto: true };
  if (c.scrive) return { testo: c.tipo === 'gruppo' ? t('{0} sta scrivendo…', c.scrive) : t('sta scrivendo…'), lucchetto: false };
  if (c.presenza?.online) return { testo: t('online'), lucchetto: false };
  if (c.presenza?.ultimo) return { testo: t('ultimo accesso {0}', ultimoAccesso(c.presenza.ultimo, adesso)), lucchetto: false };
  if (c.tipo === 'gruppo') return { testo: t('cifrato · tocca per i membri'), lucchetto: true };
  return { testo: c.verificato ? t('cifrata · verificata') : t('cifrata · tocca per i dettagli'), lucchetto: true };
}

type Aperto = 'menu' | 'svuota' | 'elimina' | 'silenzia' | null;

export function Intestazione(p: PropsIntestazione) {
  const { conv } = p;
  const [aperto, impostaAperto] = useState<Aperto>(null);
  const salvati = conv.tipo === 'salvati';
  const diretta = conv.tipo === 'diretta';
  const stato = rigaStato(conv, Date.now());
  const muta = silenziata(conv, Date.now());
  const voce = (testo: string, fai: () => void, classe?: string) => (
    <button key={testo} role="menuitem" class={classe} onClick={() => { impostaAperto(null); fai(); }}>{testo}</button>
  );
  const blocca = async () => {
    try {
      if (!(await verificaIdentita(conv.bloccataChat ? t('Sblocca la chat') : t('Blocca la chat')))) return;
    } catch (e) {
      p.errore(e instanceof Error ? e.message : String(e));
      return;
    }
    await p.azione({ a: 'blocca_chat', si: !conv.bloccataChat });
    p.ricaricaElenco();
  };
  return (
    <header class="testa-chat">
      <button class="icona-pulsante" aria-label={t('Indietro')} onClick={p.chiudi}>←</button>
      <Avatar nome={conv.nome} chi={conv.id} versione={conv.foto} tipo={salvati ? 'salvati' : conv.tipo === 'gruppo' ? 'gruppo' : 'diretta'} piccolo />
      <div class="titolo-chat">
        <span class="nome">
          {conv.nome}
          {conv.ufficiale && <span class="distintivo" title={t('Account ufficiale di Orvena')}>{t('Ufficiale')}</span>}
          {conv.verificato && <span class="verificato" aria-label={t('Verificato')}>🛡</span>}
          {muta && <span aria-label={t('silenziata')}>🔕</span>}
        </span>
        <span class="stato-chat">
          {stato.lucchetto && (
            <svg class="icona lucchetto" viewBox="0 0 24 24" aria-hidden="true"><path d="M7 11V8a5 5 0 0 1 10 0v3M5 11h14v10H5z" /></svg>
          )}
          {stato.testo}
        </span>
      </div>
      {conv.attiva !== false && !salvati && !conv.bloccato && !conv.ufficiale && (
        <>
          {[true, false].map((video) => (
            <button
              key={String(video)}
              class="icona-pulsante chiama"
              data-video={String(video)}
              aria-label={video ? t('Videochiamata') : t('Chiamata vocale')}
              title={video ? t('Videochiamata') : t('Chiamata vocale')}
              onClick={() => strato.chiama(conv.id, video).catch((e: unknown) => p.errore(testoErrore(e) || t('Chiamata non riuscita')))}
            >
              <svg class="icona" viewBox="0 0 24 24" aria-hidden="true">
                <path d={video ? ICONA_VIDEO : ICONA_CHIAMA} />
              </svg>
            </button>
          ))}
        </>
      )}
      {conv.attiva !== false && !salvati && (
        <button
          class={(conv.timer ?? 0) > 0 ? 'icona-pulsante acceso' : 'icona-pulsante'}
          aria-label={t('Messaggi a tempo')}
          title={t('Messaggi a tempo')}
          onClick={p.timer}
        >
          <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d="M12 5a8 8 0 1 0 0 16a8 8 0 1 0 0-16M12 9v4h3M10 2h4" /></svg>
        </button>
      )}
      <button class="icona-pulsante" aria-label={t('Altro')} title={t('Altro')} aria-haspopup="menu" onClick={() => impostaAperto('menu')}>⋮</button>
      {aperto === 'menu' && (
        <div class="copertura trasparente" onClick={() => impostaAperto(null)}>
          <div class="menu-chat menu-crea menu-altro" role="menu" aria-label={t('Altro')} onClick={(e) => e.stopPropagation()}>
            {voce(t('Cerca'), p.cerca)}
            {!salvati && (muta
              ? voce(t('Riattiva le notifiche'), () => void p.azione({ a: 'silenzia', secondi: 0 }).then(p.ricaricaElenco))
              : voce(t('Silenzia le notifiche'), () => impostaAperto('silenzia')))}
            {voce(t('Sfondo'), p.sfondo)}
            {!salvati && voce(conv.bloccataChat ? t('Sblocca la chat') : t('Blocca la chat'), () => void blocca())}
            {diretta && voce(t('Codice di sicurezza'), p.sicurezza)}
            {voce(t('Svuota la chat'), () => impostaAperto('svuota'))}
            {!salvati && voce(t('Esporta la chat'), async () => {
              try {
                const r = (await apiChat.esporta(conv.id)) as { testo?: unknown };
                await chatWeb.condividi({ testo: typeof r?.testo === 'string' ? r.testo : '' });
                p.avviso(t('Chat copiata negli appunti'));
              } catch (e) {
                p.errore(testoErrore(e));
              }
            })}
            {!salvati && voce(t('Elimina la chat'), () => impostaAperto('elimina'))}
            {diretta && voce(t('Segnala'), p.segnala, 'pericolo')}
            {diretta && voce(`${conv.bloccato ? t('Sblocca ') : t('Blocca ')}${conv.nome}`, async () => {
              await api.blocca(conv.id, !conv.bloccato).catch((e: unknown) => p.errore(testoErrore(e)));
              p.ricarica();
            }, 'pericolo')}
          </div>
        </div>
      )}
      {aperto === 'silenzia' && (
        <FoglioSilenzia
          v={conv}
          chiudi={() => impostaAperto(null)}
          scegli={(secondi) => void p.azione({ a: 'silenzia', secondi }).then(p.ricaricaElenco)}
        />
      )}
      {aperto === 'svuota' && (
        <Foglio titolo={t('Svuotare la chat?')} chiudi={() => impostaAperto(null)}>
          <h2>{t('Svuotare la chat?')}</h2>
          <p>{t('I messaggi spariscono da questo telefono (gli altri li tengono). Restano quelli importanti.')}</p>
          <div class="azioni">
            <button class="pericolo pieno" onClick={() => { impostaAperto(null); void p.azione({ a: 'svuota', stella: true }); }}>{t('Svuota')}</button>
            <button onClick={() => impostaAperto(null)}>{t('Annulla')}</button>
          </div>
        </Foglio>
      )}
      {aperto === 'elimina' && (
        <ConfermaElimina
          v={conv}
          chiudi={() => impostaAperto(null)}
          conferma={async () => {
            await apiChat.elimina(conv.id).catch(() => {});
            p.eliminata();
          }}
        />
      )}
    </header>
  );
}
