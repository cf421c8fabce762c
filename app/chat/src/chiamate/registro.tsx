// The `chiamate` tab: the call log as the core keeps it, with the missed ones apart. A row
// opens its chat while the chat exists and calls it back; the header starts a new call and
// the first row makes a call link.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../ponte';
import { localeInterfaccia, t } from '../lingua/lingua';
import { testoErrore } from '../shell/errori';
import { Foglio } from '../comuni/foglio';
import { Avatar } from '../elenco/avatar';
import type { VoceChat } from '../elenco/regole_elenco';
import { condividiLink, ICONA_CHIAMA, ICONA_VIDEO } from './condivisione';
import { strato } from './servizio';
import type { LinkChiamata } from './strato';
import { dettaglioEsito, filtra, leggiRegistro, quandoChiamata, type FiltroRegistro, type VoceRegistro } from './regole_registro';

const ICONA_LINK = 'M10 14a4 4 0 0 0 6 0l3-3a4 4 0 0 0-6-6l-1 1M14 10a4 4 0 0 0-6 0l-3 3a4 4 0 0 0 6 6l1-1';

export interface PropsRegistro {
  versione: number;  // raised when something arrived
  chatEsiste: (id: string) => boolean;
  chat: readonly VoceChat[];
  apriChat: (id: string) => void;
}


function Chiama({ video, fai }: { video: boolean; fai: () => void }) {
  const testo = video ? t('Videochiama') : t('Chiama');
  return (
    <button class="icona-pulsante richiama" data-video={String(video)} aria-label={testo} title={testo} onClick={fai}>
      <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d={video ? ICONA_VIDEO : ICONA_CHIAMA} /></svg>
    </button>
  );
}

export function SchedaChiamate({ versione, chatEsiste, chat, apriChat }: PropsRegistro) {
  const [voci, impostaVoci] = useState<VoceRegistro[] | null>(null);
  const [filtro, impostaFiltro] = useState<FiltroRegistro>('tutte');
  const [nuova, impostaNuova] = useState(false);
  const [link, impostaLink] = useState<LinkChiamata | null>(null);
  const [errore, impostaErrore] = useState<string | null>(null);
  // The log follows the current call's phases.
  const [fasi, contaFasi] = useState(0);
  useEffect(() => {
    let fase = strato.attuale?.fase;
    return strato.ascolta(() => {
      if (strato.attuale?.fase === fase) return;
      fase = strato.attuale?.fase;
      contaFasi((n) => n + 1);
    });
  }, []);
  const chiama = (chat: string, video: boolean) => {
    impostaNuova(false);
    strato.chiama(chat, video).catch((e: unknown) => impostaErrore(testoErrore(e) || t('Chiamata non riuscita')));
  };
  const creaLink = async () => {
    try {
      impostaLink(await strato.creaLink(false));
      contaFasi((n) => n + 1);
    } catch {
      impostaErrore(t('Link non creato'));
    }
  };
  useEffect(() => {
    let viva = true;
    api.azione('', { a: 'registro' }).then(
      (r) => viva && impostaVoci(leggiRegistro(r)),
      () => viva && impostaVoci([]),  // a failed load shows an empty log
    );
    return () => void (viva = false);
  }, [versione, fasi]);
  const mostrate = filtra(voci ?? [], filtro);
  const adesso = Date.now();
  return (
    <section class="schermo elenco-chat scheda-chiamate" data-caricato={voci !== null}>
      <header class="testa-elenco">
        <h1>{t('Chiamate')}</h1>
        <button class="icona-pulsante nuova-chiamata" aria-label={t('Nuova chiamata')} title={t('Nuova chiamata')} onClick={() => impostaNuova(true)}>
          <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d={ICONA_CHIAMA} /></svg>
        </button>
      </header>
      {errore && <button class="striscia-errore" role="alert" onClick={() => impostaErrore(null)}>{errore}</button>}
      <div class="chips" role="toolbar" aria-label={t('Filtri')}>
        {(['tutte', 'perse'] as const).map((f) => (
          <button key={f} class="chip" aria-pressed={filtro === f} onClick={() => impostaFiltro(f)}>
            {t(f === 'tutte' ? 'Tutte' : 'Perse')}
          </button>
        ))}
      </div>
      <div class="righe">
        <button class="riga-crea-link" onClick={() => void creaLink()}>
          <span class="avatar icona-link" aria-hidden="true"><svg viewBox="0 0 24 24"><path d={ICONA_LINK} /></svg></span>
          <span class="testo-chiamata">
            <span class="nome">{t('Crea link di chiamata')}</span>
            <span class="dettaglio-chiamata">{t('Condividi un link per una chiamata cifrata su Orvena Chat')}</span>
          </span>
        </button>
        {link && (
          <div class="riquadro-link" data-cid={link.cid}>
            <code>{link.url}</code>
            <div class="azioni">
              <button onClick={() => void condividiLink(link.url)}>{t('Condividi')}</button>
              <button class="pieno" onClick={() => {
                const l = link;
                impostaLink(null);
                strato.entraLink(l.cid, l.chiave, l.video).catch((e: unknown) => impostaErrore(testoErrore(e) || t('Chiamata non riuscita')));
              }}>{t('Entra ora')}</button>
            </div>
            <p class="nota">{t('La chiave della chiamata sta solo nel link (dopo «#»): il server non la riceve mai.')}</p>
          </div>
        )}
        {voci !== null && mostrate.length === 0 && (
          <p class="vuoto-registro">
            {filtro === 'perse' ? t('Nessuna chiamata persa') : t('Nessuna chiamata per ora. Avvia una chiamata dalla chat o dal tasto in alto.')}
          </p>
        )}
        {mostrate.map((v) => {
          const persa = v.esito === 'persa';
          const d = dettaglioEsito(v);
          const apribile = v.chat !== '' && chatEsiste(v.chat);
          return (
            <div key={v.cid} class="riga-chiamata" data-cid={v.cid} data-esito={v.esito}>
              <button class="apri-chiamata" disabled={!apribile} onClick={() => apribile && apriChat(v.chat)}>
                {v.link ? (
                  <span class="avatar icona-link" aria-hidden="true">
                    <svg viewBox="0 0 24 24"><path d={ICONA_LINK} /></svg>
                  </span>
                ) : (
                  <Avatar nome={v.nome} tipo={v.gruppo ? 'gruppo' : 'diretta'} />
                )}
                <span class="testo-chiamata">
                  <span class={persa ? 'nome persa' : 'nome'}>{v.nome}</span>
                  <span class="dettaglio-chiamata">
                    <span class={persa ? 'verso persa' : 'verso'} aria-label={v.uscita ? t('In uscita') : t('In arrivo')}>
                      {v.uscita ? '↗' : '↙'}
                    </span>{' '}
                    {quandoChiamata(v.ts, adesso, localeInterfaccia(), t('Oggi'), t('Ieri'))}
                    {' · '}
                    {'durata' in d ? d.durata : t(d.etichetta)}
                  </span>
                </span>
              </button>
              {apribile && <Chiama video={v.video} fai={() => chiama(v.chat, v.video)} />}
            </div>
          );
        })}
      </div>
      {nuova && (
        <Foglio titolo={t('Nuova chiamata')} chiudi={() => impostaNuova(false)} classe="foglio-nuova-chiamata">
          <h2>{t('Nuova chiamata')}</h2>
          <ul class="elenco-nuova-chiamata">
            {chat.filter((c) => c.tipo !== 'salvati' && c.attiva !== false).map((c) => (
              <li key={c.id} data-chat={c.id}>
                <Avatar nome={c.nome} chi={c.tipo === 'gruppo' ? `g:${c.id}` : c.id} versione={c.foto} tipo={c.tipo === 'gruppo' ? 'gruppo' : 'diretta'} piccolo />
                <span class="nome">{c.nome}</span>
                <Chiama video={false} fai={() => chiama(c.id, false)} />
                <Chiama video fai={() => chiama(c.id, true)} />
              </li>
            ))}
          </ul>
        </Foglio>
      )}
      <p class="piede-registro">{t('Chiamate cifrate end-to-end. Il registro resta solo su questo telefono.')}</p>
    </section>
  );
}
