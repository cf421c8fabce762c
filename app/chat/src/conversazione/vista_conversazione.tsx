// The open conversation: header, messages (the latest page, older ones on scrolling up),
// footer or composer, and the sheets of its messages. Typing and presence come from a
// light call every 3 s that carries no messages.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { localeInterfaccia, t } from '../lingua/lingua';
import { api, apiChat, apiGruppi, apiUfficiali, chiamaNucleo } from '../ponte';
import { testoErrore } from '../shell/errori';
import { impostazioni } from '../shell/impostazioni';
import { nonLetta, type VoceChat } from '../elenco/regole_elenco';
import { Bolla, type AzioniBolla } from './bolla';
import { Compositore, type Invio } from './compositore';
import { Intestazione } from './intestazione';
import { FoglioElimina, FoglioInoltra, MenuMessaggio } from './menu_messaggio';
import { BarraFissati, ChipArgomenti, FoglioInfo, FoglioTimer, RicercaInChat } from './fogli_chat';
import { FoglioSegnala, FoglioSicurezza } from './fogli_contatto';
import { FoglioSfondo, useStileSfondo } from './sfondo';
import {
  durataTimer, filtroValido, menzioniRimaste, nelFiltro, PAGINA, stampaGiorno, stessoGiorno, unisciPagina, type Membro,
} from './regole_conversazione';
import type { Conversazione, Messaggio } from './tipi';
import { AnteprimaLinkMessaggio, ContenutoMessaggio } from './contenuto/contenuto';
import { mostraTesto } from './contenuto/regole';
import { TestoFormattato } from './contenuto/testo_formattato';
import { FoglioAllega } from './contenuto/foglio_allega';
import { inviaFile } from './contenuto/invio_file';
import { inviaGrande } from './contenuto/grandi';
import { RigheInvioGrande, StrisceInterrotte } from './contenuto/grande';
import { comeFoto, MASSIMO_ALLEGATO } from './contenuto/regole';

export interface PropsVista {
  id: string;
  vai?: string;
  versione: number;     // raised by the shell when the synchronisation brought news
  visibile: boolean;    // the chat tab in a visible window: loads mark read
  io: string;
  elenco: VoceChat[];
  chiudi: () => void;
  apriChat: (id: string) => void;
  ricaricaElenco: () => void;
}

const LEGGERO_MS = 3000;
const AVVISO_MS = 2000;
const EVIDENZA_MS = 1600;
const VICINO_AL_FONDO_PX = 40;

function leggiConversazione(r: unknown): Conversazione | null {
  const o = r as Conversazione | null;
  if (!o || typeof o !== 'object' || typeof o.id !== 'string' || !Array.isArray(o.messaggi)) return null;
  o.messaggi = o.messaggi.filter((m) => !!m && typeof m === 'object' && typeof m.id === 'string');
  return o;
}

export function VistaConversazione(p: PropsVista) {
  const [conv, impostaConv] = useState<Conversazione | null>(null);
  const [messaggi, impostaMessaggi] = useState<Messaggio[]>([]);
  const [altri, impostaAltri] = useState(false);
  const [provvisori, impostaProvvisori] = useState<Messaggio[]>([]);
  const [risposta, impostaRisposta] = useState<Messaggio | null>(null);
  const [modifica, impostaModifica] = useState<Messaggio | null>(null);
  const [menu, impostaMenu] = useState<Messaggio | null>(null);
  const [elimina, impostaElimina] = useState<Messaggio | null>(null);
  const [inoltra, impostaInoltra] = useState<Messaggio | null>(null);
  const [allega, impostaAllega] = useState(false);
  const [info, impostaInfo] = useState<Messaggio | null>(null);
  const [timer, impostaTimer] = useState(false);
  const [cercando, impostaCercando] = useState(false);
  const [foglio, impostaFoglio] = useState<'sfondo' | 'sicurezza' | 'segnala' | null>(null);
  const [filtroArgomento, impostaFiltroArgomento] = useState('tutti');
  const [sonoAdmin, impostaSonoAdmin] = useState(false);
  const [errore, impostaErrore] = useState<string | null>(null);
  const [avviso, impostaAvviso] = useState<string | null>(null);
  const [evidenziata, impostaEvidenziata] = useState<string | null>(null);
  const [membri, impostaMembri] = useState<Membro[]>([]);
  const [fuoco, impostaFuoco] = useState(0);
  const [trascina, impostaTrascina] = useState(false);
  const elenco = useRef<HTMLDivElement>(null);
  const inFondo = useRef(true);
  const caricati = useRef(PAGINA);
  const primoCaricamento = useRef(true);
  const inCaricamento = useRef(false);
  const saltoFatto = useRef(false);
  const visibileRef = useRef(p.visibile);
  visibileRef.current = p.visibile;

  const mostraAvviso = (testo: string) => {
    impostaAvviso(testo);
    setTimeout(() => impostaAvviso((a) => (a === testo ? null : a)), AVVISO_MS);
  };

  // The shown window again, as large as what the user has scrolled through.
  const carica = useCallback(async () => {
    // The first load shows the chat before marking it read: marking writes the archive
    // and sends the receipt, which need not stand between the click and the messages.
    const primo = primoCaricamento.current;
    primoCaricamento.current = false;
    const segna = visibileRef.current && !primo;
    try {
      const r = leggiConversazione(await chiamaNucleo('messaggi', p.id, segna, caricati.current));
      if (!r) return;
      impostaConv(r);
      impostaMessaggi(r.messaggi);
      impostaAltri(r.altri === true);
      impostaProvvisori([]);
      if (segna) p.ricaricaElenco();
      if (primo && visibileRef.current && nonLetta(r)) void caricaRef.current();
    } catch {
      primoCaricamento.current = primo;  // the next load is the first one again
    }
  }, [p.id]);
  const caricaRef = useRef(carica);
  caricaRef.current = carica;

  const caricaPrecedenti = async () => {
    const primo = messaggi[0];
    if (!altri || !primo || inCaricamento.current) return;
    inCaricamento.current = true;
    const box = elenco.current;
    const altezzaPrima = box?.scrollHeight ?? 0;
    try {
      const r = leggiConversazione(await chiamaNucleo('messaggi', p.id, false, PAGINA, primo.id));
      if (!r) return;
      caricati.current += r.messaggi.length;
      impostaMessaggi((m) => unisciPagina(r.messaggi, m));
      impostaAltri(r.altri === true);
      requestAnimationFrame(() => {
        if (box) box.scrollTop += box.scrollHeight - altezzaPrima;
      });
    } catch {
      // scrolling up again tries again
    } finally {
      inCaricamento.current = false;
    }
  };

  useEffect(() => {
    void carica();
  }, [carica, p.versione, p.visibile]);

  useEffect(() => {
    const timer = setInterval(async () => {
      try {
        const r = (await chiamaNucleo('messaggi', p.id, false, 0)) as Conversazione;
        impostaConv((c) => (c ? { ...c, scrive: r.scrive, presenza: r.presenza } : c));
      } catch {
        // typing and presence are best effort
      }
    }, LEGGERO_MS);
    return () => clearInterval(timer);
  }, [p.id]);

  // Messages with an end time go when it comes: the view loads again every 5 s meanwhile.
  const scadenze = messaggi.some((m) => (m.scade ?? 0) > 0);
  useEffect(() => {
    if (!scadenze) return;
    const timer = setInterval(() => void carica(), 5000);
    return () => clearInterval(timer);
  }, [scadenze, carica]);

  // Whether the user is an admin decides who writes in a closed topic.
  useEffect(() => {
    if (!conv?.argomentiAttivi) return;
    (apiGruppi.info(p.id) as Promise<{ sonoAdmin?: unknown }>).then((r) => impostaSonoAdmin(r?.sonoAdmin === true), () => {});
  }, [conv?.argomentiAttivi, p.id]);

  useEffect(() => {
    if (conv?.tipo !== 'gruppo') return;
    (api.membri(p.id) as Promise<{ membri?: Membro[] }>)
      .then((r) => impostaMembri(Array.isArray(r?.membri) ? r.membri.filter((m) => typeof m?.id === 'string' && typeof m?.nome === 'string') : []))
      .catch(() => {});
  }, [conv?.tipo, p.id]);

  const tutti = useMemo(() => [...messaggi, ...provvisori], [messaggi, provvisori]);

  // Stuck to the bottom while the user is near it.
  useLayoutEffect(() => {
    const box = elenco.current;
    if (box && inFondo.current) box.scrollTop = box.scrollHeight;
  }, [tutti.length]);

  const salta = useCallback(async (id: string, tutteSePerso = true) => {
    const trova = () => elenco.current?.querySelector<HTMLElement>(`[data-messaggio="${CSS.escape(id)}"]`);
    let el = trova();
    if (!el && tutteSePerso) {
      // Older than the loaded pages: the whole chat once, then look again.
      try {
        const r = leggiConversazione(await chiamaNucleo('messaggi', p.id, false));
        if (r) {
          caricati.current = r.messaggi.length;
          impostaMessaggi(r.messaggi);
          impostaAltri(false);
          await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
          el = trova();
        }
      } catch {
        // shown as not found
      }
    }
    if (!el) {
      mostraAvviso(t('Il messaggio originale non è più in questa chat'));
      return;
    }
    inFondo.current = false;
    el.scrollIntoView({ block: 'center', behavior: 'smooth' });
    impostaEvidenziata(id);
    setTimeout(() => impostaEvidenziata((x) => (x === id ? null : x)), EVIDENZA_MS);
  }, [p.id]);

  useEffect(() => {
    if (!p.vai || saltoFatto.current || !messaggi.length) return;
    saltoFatto.current = true;
    void salta(p.vai);
  }, [p.vai, messaggi.length]);

  const azione = async (dati: Record<string, unknown>) => {
    try {
      await api.azione(p.id, dati);
    } catch (e) {
      impostaErrore(testoErrore(e));
    }
    await carica();
  };

  const azioniBolla: AzioniBolla = useMemo(
    () => ({
      menu: impostaMenu,
      salta: (id: string) => void salta(id),
      reagisci: (m: Messaggio, emoji: string) => void azione({ a: 'reazione', id: m.id, emoji }),
      verifica: () => impostaFoglio('sicurezza'),
    }),
    [salta],
  );
  const contenuto = useCallback(
    (m: Messaggio) => <ContenutoMessaggio m={m} chat={p.id} ricarica={() => void carica()} avviso={mostraAvviso} apriChat={p.apriChat} />,
    [p.id, carica],
  );
  const testo = useCallback(
    (m: Messaggio) => (
      <>
        {mostraTesto(m) && <div class="testo"><TestoFormattato testo={m.testo ?? ''} menzioni={m.menzioni} /></div>}
        <AnteprimaLinkMessaggio m={m} />
      </>
    ),
    [],
  );

  const invia = async ({ testo: scritto, menzioni, anteprima, muto }: Invio) => {
    if (modifica) {
      const m = modifica;
      impostaModifica(null);
      if (scritto && scritto !== m.testo) await azione({ a: 'modifica', id: m.id, testo: scritto });
      return;
    }
    if (!scritto) return;
    navigator.vibrate?.(10);
    const cita = risposta?.id;
    impostaRisposta(null);
    inFondo.current = true;
    impostaProvvisori((x) => [...x, { id: `provv${Date.now()}`, tipo: 'testo', mio: true, testo: scritto, ts: Date.now(), stato: 0, argomento: argomentoRef.current }]);
    const ids = menzioniRimaste(scritto, menzioni);
    const conLink = anteprima && scritto.includes(anteprima.url);
    const argomento = argomentoRef.current;
    try {
      if (conLink || ids.length || muto || argomento)
        await apiChat.testo(p.id, scritto, { x: conLink ? anteprima : undefined, menzioni: ids, cita, muto, argomento });
      else if (cita) await api.azione(p.id, { a: 'testo', testo: scritto, cita });
      else await api.inviaTesto(p.id, scritto);
    } catch (e) {
      impostaErrore(testoErrore(e));
    }
    await carica();
    p.ricaricaElenco();
  };

  // Above 25 MB a file goes in pieces, on its own: the view goes on meanwhile.
  const inviaGrandeQui = (f: File) => {
    const fatto = () => {
      void carica();
      p.ricaricaElenco();
    };
    inviaGrande(p.id, f, { argomento: argomentoRef.current }, fatto, (e) => impostaErrore(testoErrore(e))).catch((e) =>
      impostaErrore(testoErrore(e)),
    );
  };

  const inviaFiles = async (files: File[]) => {
    let cita = risposta?.id ?? null;
    impostaRisposta(null);
    for (const f of files) {
      if (!comeFoto(f) && f.size > MASSIMO_ALLEGATO) {
        inviaGrandeQui(f);
        continue;
      }
      try {
        await inviaFile(p.id, f, { cita, argomento: argomentoRef.current });
      } catch (e) {
        impostaErrore(testoErrore(e));
      }
      cita = null;  // only the first carries the reply
    }
    await carica();
    p.ricaricaElenco();
  };

  const argomentoRef = useRef<string | undefined>(undefined);
  const [fotoSfondoNuova, impostaFotoSfondoNuova] = useState(0);
  const stileSfondo = useStileSfondo(p.id, conv?.sfondo, fotoSfondoNuova);
  if (!conv) return <section class="conversazione" data-conversazione={p.id} aria-busy="true" />;

  const salvati = conv.tipo === 'salvati';
  const gruppo = conv.tipo === 'gruppo';
  const argomenti = conv.argomentiAttivi && Array.isArray(conv.argomenti) ? conv.argomenti : [];
  const filtro = argomenti.length ? filtroValido(filtroArgomento, argomenti) : 'tutti';
  const argomentoScelto = filtro === 'tutti' ? undefined : filtro;
  const chiuso = !!argomenti.find((a) => a.id === argomentoScelto)?.chiuso && !sonoAdmin;
  argomentoRef.current = argomentoScelto;
  const nomeArgomento = (id: string | undefined) => (id ? argomenti.find((a) => a.id === id)?.nome : undefined);
  const scrivibile = conv.attiva !== false && !conv.bloccato;
  const adesso = Date.now();
  const nome = conv.nome;
  let prima: number | null = null;

  return (
    <section
      class="conversazione"
      data-conversazione={p.id}
      onDragOver={(e) => {
        if (!scrivibile || modifica || !e.dataTransfer?.types.includes('Files')) return;
        e.preventDefault();
        impostaTrascina(true);
      }}
      onDragLeave={(e) => {
        if (e.currentTarget === e.target) impostaTrascina(false);
      }}
      onDrop={(e) => {
        impostaTrascina(false);
        const files = [...(e.dataTransfer?.files ?? [])];
        if (!files.length || !scrivibile || modifica) return;
        e.preventDefault();
        void inviaFiles(files);
      }}
    >
      {cercando ? (
        <RicercaInChat chat={p.id} chiudi={() => impostaCercando(false)} salta={(id) => void salta(id)} />
      ) : (
      <Intestazione
        cerca={() => impostaCercando(true)}
        timer={() => impostaTimer(true)}
        sfondo={() => impostaFoglio('sfondo')}
        sicurezza={() => impostaFoglio('sicurezza')}
        segnala={() => impostaFoglio('segnala')}
        conv={conv}
        chiudi={p.chiudi}
        azione={azione}
        eliminata={() => {
          p.ricaricaElenco();
          p.chiudi();
        }}
        errore={impostaErrore}
        avviso={mostraAvviso}
        ricaricaElenco={p.ricaricaElenco}
        ricarica={() => void carica()}
      />
      )}
      {argomenti.length > 0 && <ChipArgomenti argomenti={argomenti} filtro={filtro} scegli={impostaFiltroArgomento} />}
      <BarraFissati fissati={messaggi.filter((m) => m.fissato && !m.eliminato)} salta={(id) => void salta(id)} />
      <StrisceInterrotte chat={p.id} avviso={mostraAvviso} errore={impostaErrore} />
      <div
        class="messaggi"
        ref={elenco}
        style={stileSfondo}
        onScroll={(e) => {
          const box = e.currentTarget as HTMLDivElement;
          inFondo.current = box.scrollHeight - box.scrollTop - box.clientHeight < VICINO_AL_FONDO_PX;
          if (box.scrollTop < 80) void caricaPrecedenti();
        }}
      >
        {!altri && (
          <p class="intro">
            {salvati
              ? t('Messaggi salvati: note, link e file per te. Restano cifrati nell\'archivio di questo telefono e non passano dal server.')
              : `${t('I messaggi sono cifrati end-to-end con MLS.')} ${gruppo ? t('Solo i membri del gruppo possono leggerli') : t('Solo tu e {0} potete leggerli', nome || t('il contatto'))}${t(', nemmeno Orvena.')}`}
          </p>
        )}
        {tutti.filter((m) => !m.commentoA && nelFiltro(m, filtro)).map((m) => {
          const ts = m.ts ?? 0;
          const stampa = prima === null || !stessoGiorno(prima, ts);
          prima = ts;
          return (
            <div key={m.id} class="posto-messaggio">
              {stampa && ts > 0 && <div class="stampa-giorno">{stampaGiorno(ts, adesso, localeInterfaccia(), t('Oggi'), t('Ieri'))}</div>}
              {filtro === 'tutti' && nomeArgomento(m.argomento) && <div class={m.mio ? 'etichetta-argomento mia' : 'etichetta-argomento'}>{nomeArgomento(m.argomento)}</div>}
              <Bolla m={m} gruppo={gruppo} diretta={conv.tipo === 'diretta'} evidenziata={evidenziata === m.id} azioni={azioniBolla} contenuto={contenuto} testo={testo} />
            </div>
          );
        })}
        <RigheInvioGrande chat={p.id} ricarica={() => void carica()} errore={impostaErrore} />
        {(conv.timer ?? 0) > 0 && <p class="riga-timer">{t('I nuovi messaggi si cancellano dopo')} {durataTimer(conv.timer ?? 0)}</p>}
      </div>
      {avviso && <div class="avviso-vista" role="status">{avviso}</div>}
      {errore && <div class="striscia-errore" role="alert" onClick={() => impostaErrore(null)}>{errore}</div>}
      {trascina && <div class="rilascia">{t('Rilascia per inviare')}</div>}
      {conv.bloccato ? (
        <div class="piede-chat">
          {t('Hai bloccato')} {nome}{t(': non ricevi i suoi messaggi.')}{' '}
          <button class="link" onClick={async () => { await api.blocca(p.id, false).catch((e: unknown) => impostaErrore(testoErrore(e))); await carica(); }}>{t('Sblocca')}</button>
        </div>
      ) : conv.attiva === false ? (
        <div class="piede-chat">{t('Non puoi più scrivere in questa chat.')}</div>
      ) : chiuso ? (
        <div class="piede-chat">{t('Argomento chiuso: scrivono solo gli amministratori.')}</div>
      ) : conv.ufficiale ? (
        <div class="piede-chat">
          {conv.stopUfficiale ? t('Non ricevi più i messaggi di questo account.') : t('Questo account invia solo promemoria')}{' '}
          <button
            class="link"
            onClick={async () => {
              await apiUfficiali.stop(p.id, !conv.stopUfficiale).catch((e: unknown) => impostaErrore(testoErrore(e)));
              await carica();
            }}
          >
            {conv.stopUfficiale ? t('Riattiva i messaggi') : t('Non ricevere più')}
          </button>
        </div>
      ) : (
        <Compositore
          risposta={risposta}
          nomeRisposta={risposta ? (risposta.mio ? t('Tu') : risposta.da || nome) : ''}
          modifica={modifica}
          membri={membri}
          io={p.io}
          testoIniziale={modifica?.testo ?? ''}
          fuoco={fuoco}
          opzioniInvio={!salvati}
          nota={conv.bot ? t('🤖 Chi gestisce questo bot legge i messaggi che gli invii.') : conv.soloAdmin ? t('In questo gruppo scrivono solo gli amministratori.') : null}
          annulla={() => {
            impostaRisposta(null);
            impostaModifica(null);
          }}
          invia={(i) => void invia(i)}
          scrivendo={() => void api.scrivendo(p.id)}
          allega={() => impostaAllega(true)}
          incolla={(f) => void inviaFiles([f])}
        />
      )}
      {menu && (
        <MenuMessaggio
          m={menu}
          reazioni={impostazioni.leggiReazioni()}
          scrivibile={scrivibile}
          salvati={salvati}
          adesso={Date.now()}
          chiudi={() => impostaMenu(null)}
          azioni={{
            reagisci: (emoji) => void azione({ a: 'reazione', id: menu.id, emoji }),
            rispondi: () => {
              impostaModifica(null);
              impostaRisposta(menu);
              impostaFuoco((n) => n + 1);
            },
            inoltra: () => impostaInoltra(menu),
            copia: () => {
              void navigator.clipboard?.writeText(menu.testo ?? '').catch(() => {});
              mostraAvviso(t('Testo copiato'));
            },
            stella: () => void azione({ a: 'stella', id: menu.id, si: !menu.stella }),
            fissa: async () => {
              await apiChat.fissa(p.id, menu.id, !menu.fissato).catch((e: unknown) => impostaErrore(testoErrore(e)));
              await carica();
            },
            modifica: () => {
              impostaRisposta(null);
              impostaModifica(menu);
              impostaFuoco((n) => n + 1);
            },
            info: () => impostaInfo(menu),
            elimina: () => impostaElimina(menu),
          }}
        />
      )}
      {elimina && (
        <FoglioElimina
          m={elimina}
          salvati={salvati}
          adesso={Date.now()}
          chiudi={() => impostaElimina(null)}
          perTutti={() => void azione({ a: 'elimina_tutti', id: elimina.id })}
          perMe={() => void azione({ a: 'elimina_me', ids: [elimina.id] })}
        />
      )}
      {inoltra && (
        <FoglioInoltra
          chat={p.elenco}
          chiudi={() => impostaInoltra(null)}
          inoltra={async (ids) => {
            try {
              await api.azione(p.id, { a: 'inoltra', id: inoltra.id, a_chat: ids });
              mostraAvviso(ids.length === 1 ? t('Inoltrato') : t('Inoltrato in {0} chat', ids.length));
            } catch (e) {
              impostaErrore(testoErrore(e));
            }
            p.ricaricaElenco();
          }}
        />
      )}
      {foglio === 'sicurezza' && conv.tipo === 'diretta' && (
        <FoglioSicurezza conv={conv} chiudi={() => impostaFoglio(null)} verificato={() => { void carica(); p.ricaricaElenco(); }} />
      )}
      {foglio === 'segnala' && (
        <FoglioSegnala conv={conv} chiudi={() => impostaFoglio(null)} fatto={() => { mostraAvviso(t('Segnalazione inviata')); void carica(); }} />
      )}
      {foglio === 'sfondo' && (
        <FoglioSfondo
          attuale={conv.sfondo ?? ''}
          chiudi={() => impostaFoglio(null)}
          scegli={async (valore, dati) => {
            await azione(dati ? { a: 'sfondo', valore, dati } : { a: 'sfondo', valore });
            if (dati) impostaFotoSfondoNuova((n) => n + 1);
          }}
        />
      )}
      {info && <FoglioInfo chat={p.id} m={info} gruppo={gruppo} chiudi={() => impostaInfo(null)} />}
      {timer && (
        <FoglioTimer
          attuale={conv.timer ?? 0}
          chiudi={() => impostaTimer(false)}
          scegli={async (secondi) => {
            await api.impostaTimer(p.id, secondi).catch((e: unknown) => impostaErrore(testoErrore(e)));
            await carica();
          }}
        />
      )}
      {allega && (
        <FoglioAllega
          chat={p.id}
          cita={risposta?.id ?? null}
          argomento={argomentoRef.current}
          grande={inviaGrandeQui}
          chiudi={() => impostaAllega(false)}
          inviato={() => {
            impostaRisposta(null);
            void carica();
            p.ricaricaElenco();
          }}
        />
      )}
    </section>
  );
}
