// The message menu (quick reactions, the 36-emoji grid, the actions) and the delete and
// forward sheets it opens.
import { useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { Foglio } from '../comuni/foglio';
import type { VoceChat } from '../elenco/regole_elenco';
import { ALTRE_EMOJI, MASSIMO_INOLTRI, puoEliminarePerTutti, puoModificare } from './regole_conversazione';
import type { Messaggio } from './tipi';

export interface AzioniMenu {
  reagisci: (emoji: string) => void;
  rispondi: () => void;
  inoltra: () => void;
  copia: () => void;
  stella: () => void;
  fissa: () => void;
  modifica: () => void;
  info: () => void;
  elimina: () => void;
}

export function MenuMessaggio(p: {
  m: Messaggio;
  reazioni: readonly string[];
  scrivibile: boolean;
  salvati: boolean;
  adesso: number;
  chiudi: () => void;
  azioni: AzioniMenu;
}) {
  const { m, azioni } = p;
  const [griglia, impostaGriglia] = useState(false);
  const voce = (testo: string, fai: () => void, classe?: string) => (
    <button key={testo} role="menuitem" class={classe} onClick={() => { p.chiudi(); fai(); }}>
      {testo}
    </button>
  );
  const haTesto = !!m.testo?.trim();
  const reagisci = (e: string) => () => { p.chiudi(); azioni.reagisci(e); };
  return (
    <Foglio titolo={t('Messaggio')} chiudi={p.chiudi} classe="menu-messaggio">
      {!m.eliminato && p.scrivibile && m.tipo !== 'sistema' && (
        <div class="vassoio-reazioni" role="group" aria-label={t('Reazioni')}>
          {p.reazioni.map((e) => (
            <button key={e} class={m.mia === e ? 'emoji scelta' : 'emoji'} aria-pressed={m.mia === e} onClick={reagisci(e)}>{e}</button>
          ))}
          <button class="emoji" aria-label={t('Altre emoji')} aria-expanded={griglia} onClick={() => impostaGriglia(!griglia)}>+</button>
        </div>
      )}
      {griglia && (
        <div class="griglia-emoji">
          {ALTRE_EMOJI.map((e) => (
            <button key={e} class={m.mia === e ? 'emoji scelta' : 'emoji'} onClick={reagisci(e)}>{e}</button>
          ))}
        </div>
      )}
      <div role="menu" class="azioni-messaggio">
        {!m.eliminato && p.scrivibile && voce(t('Rispondi'), azioni.rispondi)}
        {!m.eliminato && voce(t('Inoltra'), azioni.inoltra)}
        {!m.eliminato && haTesto && voce(t('Copia'), azioni.copia)}
        {!m.eliminato && voce(m.stella ? t('Togli da importanti') : t('Importante'), azioni.stella)}
        {!m.eliminato && p.scrivibile && m.tipo !== 'sistema' && voce(m.fissato ? t('Togli dai fissati') : t('Fissa nella chat'), azioni.fissa)}
        {puoModificare(m, p.adesso, p.salvati, p.scrivibile) && voce(t('Modifica'), azioni.modifica)}
        {m.mio && !p.salvati && m.tipo !== 'sistema' && voce(t('Info'), azioni.info)}
        {voce(t('Elimina'), azioni.elimina, 'pericolo')}
      </div>
    </Foglio>
  );
}

export function FoglioElimina(p: {
  m: Messaggio;
  salvati: boolean;
  adesso: number;
  chiudi: () => void;
  perTutti: () => void;
  perMe: () => void;
}) {
  const tutti = puoEliminarePerTutti(p.m, p.adesso, p.salvati);
  return (
    <Foglio titolo={t('Eliminare il messaggio?')} chiudi={p.chiudi}>
      <h2>{t('Eliminare il messaggio?')}</h2>
      <div class="scelte">
        {tutti && <button class="pericolo pieno" onClick={() => { p.chiudi(); p.perTutti(); }}>{t('Elimina per tutti')}</button>}
        <button onClick={() => { p.chiudi(); p.perMe(); }}>{t('Elimina per me')}</button>
        <button onClick={p.chiudi}>{t('Annulla')}</button>
      </div>
      {tutti && (
        <p class="nota">
          {t('«Per tutti» sparisce anche dai telefoni degli altri (resta la scritta «messaggio eliminato») e il file cifrato viene tolto dal server.')}
        </p>
      )}
    </Foglio>
  );
}

export function FoglioInoltra(p: { chat: VoceChat[]; chiudi: () => void; inoltra: (ids: string[]) => Promise<void> }) {
  const [scelte, impostaScelte] = useState<string[]>([]);
  const [invio, impostaInvio] = useState(false);
  const adatte = p.chat.filter((c) => c.attiva !== false && !(c as { bloccato?: boolean }).bloccato);
  return (
    <Foglio titolo={t('Inoltra a…')} chiudi={p.chiudi} classe="foglio-inoltra">
      <h2>{t('Inoltra a…')}</h2>
      <div class="scelta-chat">
        {adatte.map((c) => {
          const dentro = scelte.includes(c.id);
          return (
            <button
              key={c.id}
              class="scelta"
              role="checkbox"
              aria-checked={dentro}
              data-chat-inoltro={c.id}
              onClick={() =>
                impostaScelte((s) => (dentro ? s.filter((x) => x !== c.id) : s.length >= MASSIMO_INOLTRI ? s : [...s, c.id]))
              }
            >
              <span>{c.nome}</span>
              <span class="nota">{c.tipo === 'gruppo' ? t('gruppo') : c.tipo === 'salvati' ? t('solo su questo telefono') : ''}</span>
              <span class="spunta" aria-hidden="true">{dentro ? '✓' : ''}</span>
            </button>
          );
        })}
      </div>
      <p class="nota">{t('Fino a 5 chat. Chi lo riceve vede «Inoltrato».')}</p>
      <div class="azioni">
        <button
          class="primario"
          disabled={scelte.length === 0 || invio}
          onClick={async () => {
            impostaInvio(true);
            await p.inoltra(scelte);
            p.chiudi();
          }}
        >
          {t('Inoltra')}{scelte.length ? ` (${scelte.length})` : ''}
        </button>
      </div>
    </Foglio>
  );
}
