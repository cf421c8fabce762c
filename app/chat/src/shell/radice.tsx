// The root view: opening the core, then exactly one of failed, opening, signed out,
// locked or main; the synchronisation driver and the badge while registered.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { t, tNucleo } from '../lingua/lingua';
import { api, apiBackup, apriEsterno, chatWeb, comandoNucleo, dorme, ErroreRisposta, EVENTO_SALVATAGGIO, integrazione } from '../ponte';
import { testoErrore } from './errori';
import { origineServer } from '../ponte/server';
import { comeLetta, totaleNonLetti } from './contatore';
import { ELENCO_VUOTO, leggiElenco, MARCA_RISPOSTA_ELENCO, riusaUguali, type StatoElenco } from '../elenco/regole_elenco';
import { diagnostica, impostazioni } from './impostazioni';
import { LinkProfondi } from './link_profondi';
import { Principale } from './principale';
import { apriPannello, cambiaScheda, cerca, chiudiChat, chiudiPannello, indietro, INIZIO, type Navigazione } from './navigazione';
import { chatVicina } from './elenco_largo';
import { controllaRubrica } from './rubrica';
import { installaTastiera } from './tastiera';
import { Visibilita } from './visibilita';
import { SchermoCollega } from '../collega/schermo_collega';
import { ArchivioIlleggibile, Attesa, Bloccata, Fallita } from './schermi';
import { Sincronizzazione } from './sincronizzazione';
import { LivelloChiamate } from '../chiamate/livello';
import { collegaShell, strato } from '../chiamate/servizio';
import { eventoDa } from '../chiamate/strato';

const RIPROVA_APERTURA_MS = 5000;
const NON_SALVATO = 'Le ultime modifiche non sono ancora salvate su questo computer: riprovo tra poco.';

interface StatoAccount {
  registrato: boolean;
  [chiave: string]: unknown;
}

export function Radice({ bloccoAttivo }: { bloccoAttivo: boolean }) {
  const [errore, impostaErrore] = useState<string | null>(null);
  const [illeggibili, impostaIlleggibili] = useState(0);
  const [account, impostaAccount] = useState<StatoAccount | null>(null);
  const [bloccata, impostaBloccata] = useState(bloccoAttivo);
  const [elenco, impostaElenco] = useState<StatoElenco>(ELENCO_VUOTO);
  const [richiestaCerca, contaRichiestaCerca] = useState(0);
  // Raised when the synchronisation brought news: the open conversation loads again.
  const [versione, impostaVersione] = useState(0);
  const [nav, impostaNav] = useState<Navigazione>(INIZIO);
  const [avviso, impostaAvviso] = useState<string | null>(null);
  const [velo, impostaVelo] = useState(false);
  const [visibile, impostaVisibile] = useState(document.visibilityState === 'visible');
  const [larghezzaElenco, impostaLarghezzaElenco] = useState(() => impostazioni.leggiLarghezzaElenco());
  const registrato = account?.registrato === true;
  // Recognised deep links bump this, so pending work runs once registered.
  const [linkRicevuti, contaLink] = useState(0);

  // Back to sign-in: after unlinking, or after the archive was wiped.
  const fuori = () => {
    impostazioni.dimenticaTutto();
    impostaNav(INIZIO);
    impostaElenco(ELENCO_VUOTO);
    impostaAccount({ registrato: false });
  };
  // The unlink procedure: the loop ends, this computer is wiped.
  const scollegaQuesto = useRef(() => {});
  scollegaQuesto.current = () => {
    sincronizzazione.ferma();
    api.cancellaTutto().catch(() => {});
    fuori();
    impostaAvviso(tNucleo('Questo dispositivo è stato scollegato dal telefono principale.'));
  };

  // Changes a call made that could not be stored yet: the bridge retries, the user knows.
  useEffect(() => {
    const testo = t(NON_SALVATO);
    const ascolta = (e: Event) => {
      if ((e as CustomEvent<boolean>).detail) impostaAvviso((a) => (a === testo ? null : a));
      else impostaAvviso(testo);
    };
    window.addEventListener(EVENTO_SALVATAGGIO, ascolta);
    return () => window.removeEventListener(EVENTO_SALVATAGGIO, ascolta);
  }, []);

  const ricaricaElenco = useRef(() => {});
  ricaricaElenco.current = () => {
    api
      .elenco()
      .then((r: unknown) => {
        performance.mark(MARCA_RISPOSTA_ELENCO);
        const nuovo = leggiElenco(r);
        impostaElenco((vecchio) => ({ ...nuovo, chat: riusaUguali(vecchio.chat, nuovo.chat) }));
      })
      .catch(() => {});
  };

  useEffect(() => {
    if (bloccoAttivo) void api.schermoProtetto(true);
    const apri = () =>
      api
        .apri(origineServer())
        .then((stato) => {
          impostaErrore(null);
          impostaAccount(stato as StatoAccount);
        })
        .catch((e: unknown) => {
          const dati = e instanceof ErroreRisposta ? e.dati : {};
          const illeggibili = Number(dati.illeggibili ?? 0);
          if (illeggibili > 0) {
            diagnostica(`archivio illeggibile: ${illeggibili} record`);
            impostaIlleggibili(illeggibili);
            return;
          }
          const dettaglio = typeof dati.dettaglio === 'string' && dati.dettaglio ? ` ${tNucleo(dati.dettaglio)}` : '';
          impostaErrore(testoErrore(e) + dettaglio);
          // A keyring not started or not opened yet: tried again until it answers.
          if (dati.riprova === true) setTimeout(apri, RIPROVA_APERTURA_MS);
        });
    void apri();
  }, []);

  const sincronizzazione = useMemo(
    () =>
      new Sincronizzazione({
        sincronizza: () => api.sincronizza(25),
        rete: async () => {
          const { wifi } = await chatWeb.rete();
          return comandoNucleo('rete', { wifi });
        },
        backup: async () => {
          const { wifi } = await chatWeb.rete();
          if (wifi) await apiBackup.esegui();
        },
        chiamate: (lista) => {
          for (const v of lista) {
            const e = eventoDa(v);
            if (e) strato.evento(e);
          }
        },
        avviso: (testo) => impostaAvviso(tNucleo(testo)),
        novita: () => {
          ricaricaElenco.current();
          impostaVersione((v) => v + 1);
        },
        scollegato: () => scollegaQuesto.current(),
        nonRegistrato: () => impostaAccount((a) => ({ ...(a ?? {}), registrato: false })),
        dorme,
        adesso: () => Date.now(),
      }),
    [],
  );

  const link = useMemo(
    () =>
      new LinkProfondi(
        impostazioni,
        {
          avviso: impostaAvviso,
          erroreAvviso: (e) => impostaAvviso(testoErrore(e)),
          // The conversation view arrives with its screen; the chat list reloads.
          apriChat: () => impostaNav((n) => cambiaScheda(n, 'chat')),
          ricaricaElenco: () => ricaricaElenco.current(),
        },
        origineServer(),
      ),
    [],
  );

  useEffect(() => {
    // The host holds links that arrive before this handler exists.
    window.__orvenaLink = (l: string) => {
      const tipo = link.ricevi(l);
      // The kind only: a link's content stays out of the log.
      impostazioni.diagnostica(`link ${tipo ?? 'ignorato'}`);
      if (tipo) contaLink((n) => n + 1);
    };
  }, []);

  useEffect(() => {
    if (registrato) void link.esegui();
  }, [registrato, linkRicevuti]);

  useEffect(() => {
    if (!registrato) return;
    ricaricaElenco.current();
    void sincronizzazione.avvia();
    void strato.cercaAttese();
    api.presenza(true);
    void api.attivaPush();
    comandoNucleo('ufficiali_aggiorna')
      .then(() => ricaricaElenco.current())
      .catch(() => {});
    if (impostazioni.prendiBenvenuto()) impostaNav((n) => apriPannello(n, { tipo: 'invita', benvenuto: true }));
    void controllaRubrica(impostazioni, {
      rubrica: () => api.rubrica(true) as Promise<{ nuovi?: unknown }>,
      notifica: (titolo, testo) => void api.notificaLocale(titolo, testo, ''),
      adesso: () => Date.now(),
    });
    const presenza = setInterval(() => api.presenza(true), 60_000);
    const visibilita = new Visibilita({
      bloccoAttivo: () => impostazioni.bloccoAttivo(),
      diagnostica: (e) => impostazioni.diagnostica(e),
      velo: impostaVelo,
      blocca: () => impostaBloccata(true),
      tornata: () => {
        ricaricaElenco.current();
        api.presenza(true);
        void sincronizzazione.avvia();
        void strato.cercaAttese();
      },
      adesso: () => Date.now(),
    });
    const cambia = () => {
      const ora = document.visibilityState === 'visible';
      impostaVisibile(ora);
      visibilita.cambia(ora);
    };
    document.addEventListener('visibilitychange', cambia);
    return () => {
      sincronizzazione.ferma();
      clearInterval(presenza);
      document.removeEventListener('visibilitychange', cambia);
    };
  }, [registrato]);

  // The conversation in front of the user counts as read; nothing while not registered.
  const davanti =
    nav.scheda === 'chat' && nav.pannello?.tipo === 'chat' && visibile && !bloccata ? (nav.pannello.id ?? null) : null;
  const elencoMostrato = useMemo(() => ({ ...elenco, chat: comeLetta(elenco.chat, davanti) }), [elenco, davanti]);
  // The call layer reads names and photos from the list the shell holds.
  const elencoRef = useRef(elenco);
  elencoRef.current = elenco;
  const accountRef = useRef(account);
  accountRef.current = account;
  useEffect(() => {
    collegaShell(
      (id) => {
        const v = elencoRef.current.chat.find((x) => x.id === id);
        return v && { nome: v.nome, foto: v.foto, gruppo: v.tipo === 'gruppo' };
      },
      () => {
        const a: Record<string, unknown> = accountRef.current ?? {};
        return [a.nomeProfilo, a.nomeUtente].find((x): x is string => typeof x === 'string' && x.trim() !== '') ?? '';
      },
    );
  }, []);
  useEffect(() => {
    const totale = registrato ? totaleNonLetti(elencoMostrato.chat, Date.now()) : 0;
    void integrazione.aggiornaContatore(totale);
  }, [elencoMostrato, registrato]);

  useEffect(
    () =>
      installaTastiera({
        attiva: () => registratoRef.current && !bloccataRef.current && !veloRef.current,
        inPrimoPiano: () => document.querySelector('.copertura') !== null,
        indietro: () => impostaNav(indietro),
        cerca: () => {
          impostaNav((n) => cerca(n, window.innerWidth));
          contaRichiestaCerca((n) => n + 1);
        },
        frecce: (verso) => {
          const n = navRef.current;
          const cartella = n.pannello?.tipo === 'chat' ? n.cartella : n.pannello;
          if (n.scheda !== 'chat' || (n.pannello && n.pannello.tipo !== 'chat' && !cartella)) return false;
          // The buttons of the list shown: the folder page when a folder is open.
          const pulsanti = [
            ...document.querySelectorAll<HTMLElement>(`[data-elenco="${cartella?.tipo ?? 'chat'}"] button[data-chat]`),
          ];
          const aperta = n.pannello?.tipo === 'chat' ? (n.pannello.id ?? null) : null;
          const id = chatVicina(pulsanti.map((b) => b.dataset.chat ?? ''), aperta, verso);
          if (id === null) return false;
          pulsanti.find((b) => b.dataset.chat === id)?.scrollIntoView({ block: 'nearest' });
          impostaNav((m) => apriPannello(m, { tipo: 'chat', id }));
          return true;
        },
      }),
    [],
  );
  const registratoRef = useRef(registrato);
  registratoRef.current = registrato;
  const bloccataRef = useRef(bloccata);
  bloccataRef.current = bloccata;
  const veloRef = useRef(velo);
  veloRef.current = velo;
  const navRef = useRef(nav);
  navRef.current = nav;

  if (errore !== null) return <Fallita testo={errore} />;
  if (illeggibili > 0)
    return (
      <ArchivioIlleggibile
        ricomincia={async () => {
          await chatWeb.svuotaArchivio();
          impostazioni.dimenticaTutto();
          location.reload();
        }}
      />
    );
  if (!account) return <Attesa />;
  if (!registrato)
    return (
      <SchermoCollega
        avviso={avviso}
        collegato={() => {
          impostaAvviso(null);  // the unlink notice belonged to the sign-in screen
          impostazioni.segnaBenvenuto();
          api
            .stato()
            .then((stato) => impostaAccount(stato as StatoAccount))
            .catch((e: unknown) => impostaAvviso(testoErrore(e)));
        }}
      />
    );
  if (bloccata) return <Bloccata sblocca={() => impostaBloccata(false)} />;
  return (
    <>
    {velo && <div class="velo-privato" aria-hidden="true"><img src="icona.png" alt="" width={96} height={96} /></div>}
    <Principale
      scheda={nav.scheda}
      pannello={nav.pannello}
      cartella={nav.cartella}
      elenco={elencoMostrato}
      ricaricaElenco={() => ricaricaElenco.current()}
      apriChat={(id, vai) => impostaNav((n) => apriPannello(n, { tipo: 'chat', id, vai }))}
      chatEliminata={(id) => impostaNav((n) => chiudiChat(n, id))}
      richiestaCerca={richiestaCerca}
      cercaGestita={() => contaRichiestaCerca(0)}
      mostraAvviso={impostaAvviso}
      versione={versione}
      visibile={davanti !== null}
      chiudiPannello={() => impostaNav(chiudiPannello)}
      cambiaScheda={(s) => impostaNav((n) => cambiaScheda(n, s))}
      avviso={avviso}
      chiudiAvviso={() => impostaAvviso(null)}
      apriLink={apriEsterno}
      larghezzaElenco={larghezzaElenco}
      cambiaLarghezzaElenco={impostaLarghezzaElenco}
      salvaLarghezzaElenco={impostazioni.salvaLarghezzaElenco}
      account={account}
      apriPannello={(p) => impostaNav((n) => apriPannello(n, p))}
      scollegato={() => scollegaQuesto.current()}
      uscito={fuori}
    />
    <LivelloChiamate />
    </>
  );
}
