// The archived and locked-chats folder pages: the same rows and menu as the main list,
// and for the locked folder the switches of its hiding and its secret code.
import { useCallback, useRef, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api } from '../ponte';
import { testoErrore } from '../shell/errori';
import { Foglio } from '../comuni/foglio';
import { useAzioniChat } from './menu_chat';
import type { StatoElenco, VoceChat } from './regole_elenco';
import { Riga, type Posizione } from './riga_chat';
import { frecceTraRighe } from './scheda_chat';

export interface PropsCartella {
  tipo: 'archiviate' | 'bloccate';
  elenco: StatoElenco;
  aperta: string | null;
  chiudi: () => void;
  apri: (id: string) => void;
  ricarica: () => void;
  eliminata: (id: string) => void;
}

const MIN_CODICE = 4;

// Hiding needs a code first: the sheet sets it and then hides the folder (a code change alone
// leaves the folder as it is).
function FoglioCodice({ nascondi, chiudi, fatto }: { nascondi: boolean; chiudi: () => void; fatto: () => void }) {
  const [codice, impostaCodice] = useState('');
  const [errore, impostaErrore] = useState<string | null>(null);
  return (
    <Foglio titolo={t('Nascondi le chat bloccate')} chiudi={chiudi}>
      <h2>{t('Nascondi le chat bloccate')}</h2>
      <p>{t("La cartella sparisce dall'elenco. Per aprirla scrivi il codice segreto nella ricerca delle chat (poi serve la password di questo computer).")}</p>
      <label class="campo">
        {t('Codice segreto (almeno 4 caratteri)')}
        <input type="password" value={codice} maxLength={40} autocomplete="off"
          onInput={(e) => impostaCodice((e.target as HTMLInputElement).value)} />
      </label>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
      <div class="azioni">
        <button
          class="primario"
          disabled={codice.trim().length < MIN_CODICE}
          onClick={async () => {
            try {
              await api.azione('', { a: 'codice_bloccate', codice });
              if (nascondi) await api.azione('', { a: 'nascondi_bloccate', si: true });
              chiudi();
              fatto();
            } catch (e) {
              impostaErrore(testoErrore(e));
            }
          }}
        >
          {t('Nascondi')}
        </button>
      </div>
      <p class="nota">{t('Il codice non lascia il telefono: si conserva solo la sua impronta.')}</p>
    </Foglio>
  );
}

export function PaginaCartella(p: PropsCartella) {
  const { elenco } = p;
  const bloccate = p.tipo === 'bloccate';
  const [codice, impostaCodice] = useState<'nascondi' | 'cambia' | null>(null);
  const chat = elenco.chat.filter((c) => (bloccate ? c.bloccataChat : c.archiviata && !c.bloccataChat));
  const { apriMenu, sovrapposti } = useAzioniChat({ chat: elenco.chat, liste: elenco.liste, ricarica: p.ricarica, eliminata: p.eliminata });
  const menuRef = useRef(apriMenu);
  menuRef.current = apriMenu;
  const menu = useCallback((v: VoceChat, pos: Posizione | null) => menuRef.current(v, pos), []);
  const apriRef = useRef(p.apri);
  apriRef.current = p.apri;
  const apri = useCallback((id: string) => apriRef.current(id), []);
  const titolo = bloccate ? t('Chat bloccate') : t('Archiviate');

  return (
    <section class="schermo elenco-chat cartella" data-elenco={p.tipo}>
      <header class="testa-elenco">
        <button class="icona-pulsante" aria-label={t('Indietro')} onClick={p.chiudi}>←</button>
        <h1>{titolo}</h1>
      </header>
      <p class="nota centrata">
        {bloccate
          ? t('Si aprono solo con la password di questo computer. Le notifiche non mostrano né chi scrive né il testo.')
          : t("Le chat archiviate restano qui anche quando arrivano messaggi nuovi. Tieni premuto per toglierle dall'archivio.")}
      </p>
      <div class="righe" onKeyDown={frecceTraRighe}>
        {chat.map((c) => (
          <Riga key={c.id} voce={c} aperta={c.id === p.aperta} evidenziata={false} apri={apri} menu={menu} />
        ))}
        {chat.length === 0 && <p class="nota centrata">{t('Nessuna chat')}</p>}
      </div>
      {bloccate && (
        <div class="voci-cartella">
          {elenco.bloccateNascoste ? (
            <button
              class="voce"
              onClick={async () => {
                await api.azione('', { a: 'nascondi_bloccate', si: false }).catch(() => {});
                p.ricarica();
              }}
            >
              <span>{t("Mostra la cartella nell'elenco")}</span>
              <span class="nota">{t('Ora è nascosta: si apre col codice segreto')}</span>
            </button>
          ) : (
            <button class="voce" onClick={() => impostaCodice('nascondi')}>
              <span>{t('Nascondi la cartella')}</span>
              <span class="nota">{t('Si apre scrivendo un codice segreto nella ricerca delle chat')}</span>
            </button>
          )}
          {elenco.codiceBloccate && (
            <button class="voce" onClick={() => impostaCodice('cambia')}>
              <span>{t('Cambia il codice segreto')}</span>
            </button>
          )}
        </div>
      )}
      {codice && <FoglioCodice nascondi={codice === 'nascondi'} chiudi={() => impostaCodice(null)} fatto={p.ricarica} />}
      {sovrapposti}
    </section>
  );
}
