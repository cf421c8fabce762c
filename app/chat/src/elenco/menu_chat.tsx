// A chat's context menu and the sheets it opens: mute, delete, the chat-list editor. The
// hook keeps their state so that the main list and the folder pages share them.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { localeInterfaccia, t } from '../lingua/lingua';
import { api, comandoNucleo } from '../ponte';
import { silenziata } from '../shell/contatore';
import { testoErrore } from '../shell/errori';
import { verificaIdentita } from '../shell/identita';
import { Foglio } from '../comuni/foglio';
import { Avatar } from './avatar';
import { nonLetta, SECONDI_SILENZIO, type Lista, type VoceChat } from './regole_elenco';
import type { Posizione } from './riga_chat';

interface Voce {
  testo: string;
  fai: () => void | Promise<void>;
  pericolo?: boolean;
}

function vociDelMenu(v: VoceChat, liste: Lista[], a: AzioniMenu): Voce[] {
  const salvati = v.tipo === 'salvati';
  const voci: Voce[] = [
    { testo: (v.fissata ?? 0) > 0 ? t('Togli dalle fissate') : t('Fissa in alto'), fai: () => a.azione(v, { a: 'fissa', si: !((v.fissata ?? 0) > 0) }) },
  ];
  if (!salvati)
    voci.push(
      silenziata(v, Date.now())
        ? { testo: t('Riattiva le notifiche'), fai: () => a.azione(v, { a: 'silenzia', secondi: 0 }) }
        : { testo: t('Silenzia…'), fai: () => a.silenzia(v) },
    );
  voci.push({ testo: v.archiviata ? t("Togli dall'archivio") : t('Archivia'), fai: () => a.azione(v, { a: 'archivia', si: !v.archiviata }) });
  if (!salvati) {
    const da = nonLetta(v);
    voci.push({ testo: da ? t('Segna come letta') : t('Segna come non letta'), fai: () => a.azione(v, { a: 'non_letta', si: !da }) });
  }
  voci.push({
    testo: v.preferita ? t('Togli dalle preferite') : t('Aggiungi alle preferite'),
    fai: () => a.azione(v, { a: 'preferita', si: !v.preferita }),
  });
  for (const l of liste) {
    const dentro = l.chat.includes(v.id);
    voci.push({
      testo: dentro ? t('Togli da «{0}»', l.nome) : t('Aggiungi a «{0}»', l.nome),
      fai: () => a.azione(null, { a: 'lista_salva', lista: l.id, nome: l.nome, chat: dentro ? l.chat.filter((c) => c !== v.id) : [...l.chat, v.id] }),
    });
  }
  if (!salvati) {
    voci.push({ testo: v.bloccataChat ? t('Sblocca la chat') : t('Blocca la chat'), fai: () => a.blocca(v) });
    voci.push({ testo: t('Elimina la chat'), fai: () => a.elimina(v), pericolo: true });
  }
  return voci;
}

interface AzioniMenu {
  azione: (v: VoceChat | null, dati: Record<string, unknown>) => Promise<void>;
  silenzia: (v: VoceChat) => void;
  blocca: (v: VoceChat) => Promise<void>;
  elimina: (v: VoceChat) => void;
}

const MARGINE = 8;

function MenuGalleggiante({ posizione, chiudi, children }: { posizione: Posizione; chiudi: () => void; children: JSX.Element }) {
  const menu = useRef<HTMLDivElement>(null);
  const [pos, impostaPos] = useState(posizione);
  useLayoutEffect(() => {
    // The focus goes back where it was (the row) when the menu closes.
    const prima = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    return () => {
      if (prima?.isConnected) prima.focus();
    };
  }, []);
  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    impostaPos({
      x: Math.max(MARGINE, Math.min(posizione.x, innerWidth - r.width - MARGINE)),
      y: Math.max(MARGINE, Math.min(posizione.y, innerHeight - r.height - MARGINE)),
    });
    el.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [posizione.x, posizione.y]);
  return (
    <div class="copertura trasparente" onClick={chiudi} onContextMenu={(e) => { e.preventDefault(); chiudi(); }}>
      <div ref={menu} class="menu-chat galleggiante" style={{ left: `${pos.x}px`, top: `${pos.y}px` }} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

function ElencoVoci({ v, voci, chiudi }: { v: VoceChat; voci: Voce[]; chiudi: () => void }) {
  return (
    <div
      role="menu"
      aria-label={v.nome}
      onKeyDown={(e) => {
        if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
        e.preventDefault();
        const tutte = [...(e.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role="menuitem"]')];
        const i = tutte.indexOf(document.activeElement as HTMLElement);
        tutte[Math.max(0, Math.min(tutte.length - 1, i + (e.key === 'ArrowDown' ? 1 : -1)))]?.focus();
      }}
    >
      <div class="testa-menu">
        <Avatar nome={v.nome} chi={v.id} versione={v.foto} tipo={v.tipo === 'salvati' ? 'salvati' : v.tipo === 'gruppo' ? 'gruppo' : 'diretta'} piccolo />
        <b>{v.nome}</b>
      </div>
      {voci.map((x) => (
        <button
          key={x.testo}
          role="menuitem"
          class={x.pericolo ? 'pericolo' : undefined}
          onClick={() => {
            chiudi();
            void x.fai();
          }}
        >
          {x.testo}
        </button>
      ))}
    </div>
  );
}

function statoSilenzio(v: VoceChat, adesso: number): string {
  if (v.silenzio === -1) return t('Silenziata sempre');
  const fine = new Date(v.silenzio ?? 0);
  const ora = fine.toLocaleTimeString(localeInterfaccia(), { hour: '2-digit', minute: '2-digit' });
  if (fine.toDateString() === new Date(adesso).toDateString()) return t('Silenziata fino alle {0}', ora);
  const giorno = fine.toLocaleDateString(localeInterfaccia(), { weekday: 'short', day: 'numeric', month: 'short' });
  return t('Silenziata fino a {0} {1}', giorno, ora);
}

export function FoglioSilenzia({ v, chiudi, scegli }: { v: VoceChat; chiudi: () => void; scegli: (secondi: number) => void }) {
  const muta = silenziata(v, Date.now());
  const scelta = (secondi: number) => () => {
    chiudi();
    scegli(secondi);
  };
  return (
    <Foglio titolo={t('Silenzia le notifiche')} chiudi={chiudi}>
      <h2>{t('Silenzia le notifiche')}</h2>
      <p class="nota">
        {muta ? `${statoSilenzio(v, Date.now())}. ` : ''}
        {t('Chi scrive non lo sa: i messaggi arrivano lo stesso, senza suono.')}
      </p>
      <div class="scelte">
        <button onClick={scelta(SECONDI_SILENZIO.otto)}>{t('8 ore')}</button>
        <button onClick={scelta(SECONDI_SILENZIO.settimana)}>{t('1 settimana')}</button>
        <button onClick={scelta(SECONDI_SILENZIO.sempre)}>{t('Sempre')}</button>
        {muta && <button onClick={scelta(SECONDI_SILENZIO.riattiva)}>{t('Riattiva le notifiche')}</button>}
      </div>
    </Foglio>
  );
}

export function ConfermaElimina({ v, chiudi, conferma }: { v: VoceChat; chiudi: () => void; conferma: () => void }) {
  return (
    <Foglio titolo={t('Eliminare la chat?')} chiudi={chiudi}>
      <h2>{t('Eliminare la chat?')}</h2>
      <p>
        {v.tipo === 'gruppo'
          ? t('Esci dal gruppo e la chat sparisce da questo telefono.')
          : t('La chat sparisce da questo telefono (messaggi e file). Se arriva un messaggio nuovo ricompare.')}
      </p>
      <div class="azioni">
        <button class="pericolo pieno" onClick={() => { chiudi(); conferma(); }}>{t('Elimina')}</button>
        <button onClick={chiudi}>{t('Annulla')}</button>
      </div>
    </Foglio>
  );
}

export function EditorLista({ lista, chat, chiudi, salvata }: {
  lista: Lista | null;
  chat: VoceChat[];
  chiudi: () => void;
  salvata: (eliminata: boolean) => void;
}) {
  const [nome, impostaNome] = useState(lista?.nome ?? '');
  const [scelte, impostaScelte] = useState<string[]>(lista?.chat ?? []);
  const titolo = lista ? t('Modifica la lista') : t('Nuova lista');
  const salva = async () => {
    const dati: Record<string, unknown> = { a: 'lista_salva', nome: nome.trim(), chat: scelte };
    if (lista) dati.lista = lista.id;
    try {
      await api.azione('', dati);
    } catch {
      // the list reloads all the same
    }
    chiudi();
    salvata(false);
  };
  return (
    <Foglio titolo={titolo} chiudi={chiudi} classe="editor-lista">
      <h2>{titolo}</h2>
      <label class="campo">
        {t('Nome')}
        <input value={nome} maxLength={30} placeholder={t('Lavoro, Famiglia…')} onInput={(e) => impostaNome((e.target as HTMLInputElement).value)} />
      </label>
      <div class="scelta-chat">
        {chat.filter((c) => !c.bloccataChat).map((c) => {
          const dentro = scelte.includes(c.id);
          return (
            <button
              key={c.id}
              role="checkbox"
              aria-checked={dentro}
              class="scelta"
              onClick={() => impostaScelte((s) => (dentro ? s.filter((x) => x !== c.id) : [...s, c.id]))}
            >
              <Avatar nome={c.nome} chi={c.id} versione={c.foto} tipo={c.tipo === 'salvati' ? 'salvati' : c.tipo === 'gruppo' ? 'gruppo' : 'diretta'} piccolo />
              <span>{c.nome}</span>
              <span class="spunta" aria-hidden="true">{dentro ? '✓' : ''}</span>
            </button>
          );
        })}
      </div>
      <div class="azioni">
        {lista && (
          <button
            class="pericolo"
            onClick={async () => {
              await api.azione('', { a: 'lista_elimina', lista: lista.id }).catch(() => {});
              chiudi();
              salvata(true);
            }}
          >
            {t('Elimina la lista')}
          </button>
        )}
        <button class="primario" disabled={!nome.trim()} onClick={salva}>{t('Salva')}</button>
      </div>
      <p class="nota">{t('Le liste stanno solo su questo telefono.')}</p>
    </Foglio>
  );
}

export interface OpzioniAzioni {
  chat: VoceChat[];
  liste: Lista[];
  ricarica: () => void;
  eliminata: (id: string) => void;
  listaCambiata?: (id: string, eliminata: boolean) => void;
}

// The menu, its sheets and the error strip, shared by the list and the folder pages.
export function useAzioniChat(o: OpzioniAzioni) {
  const [menu, impostaMenu] = useState<{ v: VoceChat; posizione: Posizione | null } | null>(null);
  const [silenzia, impostaSilenzia] = useState<VoceChat | null>(null);
  const [elimina, impostaElimina] = useState<VoceChat | null>(null);
  const [editor, impostaEditor] = useState<{ lista: Lista | null } | null>(null);
  const [errore, impostaErrore] = useState<string | null>(null);

  const azione = async (v: VoceChat | null, dati: Record<string, unknown>) => {
    try {
      await api.azione(v?.id ?? '', dati);
    } catch (e) {
      impostaErrore(testoErrore(e));
    }
    o.ricarica();
  };
  const azioni: AzioniMenu = {
    azione,
    silenzia: impostaSilenzia,
    elimina: impostaElimina,
    async blocca(v) {
      try {
        if (!(await verificaIdentita(v.bloccataChat ? t('Sblocca la chat') : t('Blocca la chat')))) return;
      } catch (e) {
        impostaErrore(e instanceof Error ? e.message : String(e));
        return;
      }
      await azione(v, { a: 'blocca_chat', si: !v.bloccataChat });
    },
  };
  const chiudiMenu = () => impostaMenu(null);

  const sovrapposti = (
    <>
      {menu &&
        (menu.posizione ? (
          <MenuGalleggiante posizione={menu.posizione} chiudi={chiudiMenu}>
            <ElencoVoci v={menu.v} voci={vociDelMenu(menu.v, o.liste, azioni)} chiudi={chiudiMenu} />
          </MenuGalleggiante>
        ) : (
          <Foglio titolo={menu.v.nome} chiudi={chiudiMenu} classe="menu-chat">
            <ElencoVoci v={menu.v} voci={vociDelMenu(menu.v, o.liste, azioni)} chiudi={chiudiMenu} />
          </Foglio>
        ))}
      {silenzia && (
        <FoglioSilenzia v={silenzia} chiudi={() => impostaSilenzia(null)} scegli={(secondi) => void azione(silenzia, { a: 'silenzia', secondi }).catch(() => {})} />
      )}
      {elimina && (
        <ConfermaElimina
          v={elimina}
          chiudi={() => impostaElimina(null)}
          conferma={async () => {
            try {
              await comandoNucleo('elimina_chat', { chat: elimina.id });
              o.eliminata(elimina.id);
            } catch (e) {
              impostaErrore(testoErrore(e));
            }
            o.ricarica();
          }}
        />
      )}
      {editor && (
        <EditorLista
          lista={editor.lista}
          chat={o.chat}
          chiudi={() => impostaEditor(null)}
          salvata={(eliminata) => {
            if (editor.lista) o.listaCambiata?.(editor.lista.id, eliminata);
            o.ricarica();
          }}
        />
      )}
      {errore && (
        <div class="striscia-errore" role="alert" onClick={() => impostaErrore(null)}>
          {errore}
        </div>
      )}
    </>
  );
  return {
    apriMenu: (v: VoceChat, posizione: Posizione | null) => impostaMenu({ v, posizione }),
    apriEditor: (lista: Lista | null) => impostaEditor({ lista }),
    sovrapposti,
  };
}
