// One message: a system line, or a bubble with sender, forward mark, quote, content, text,
// meta line and reactions. Drawn again only when its message or its state changed.
import { memo } from 'preact/compat';
import { useRef } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { t, tNucleo } from '../lingua/lingua';
import { indiceColore } from '../elenco/regole_elenco';
import { Spunte } from '../elenco/spunte';
import { cambioCodice, EMOJI_KIND, oraMessaggio } from './regole_conversazione';
import type { Messaggio } from './tipi';

export interface AzioniBolla {
  menu: (m: Messaggio) => void;
  salta: (id: string) => void;
  reagisci: (m: Messaggio, emoji: string) => void;
  verifica: () => void;
}

export interface PropsBolla {
  m: Messaggio;
  gruppo: boolean;
  diretta: boolean;
  evidenziata: boolean;
  azioni: AzioniBolla;
  // What goes inside for kinds other than text, and the text itself with its formatting.
  contenuto: (m: Messaggio) => ComponentChildren;
  testo: (m: Messaggio) => ComponentChildren;
}

const PRESSIONE_MS = 450;

function Citazione({ m, salta }: { m: Messaggio; salta: (id: string) => void }) {
  const c = m.cita;
  if (!c) return null;
  const emoji = c.tipo && c.tipo !== 'testo' ? EMOJI_KIND[c.tipo] ?? '' : '';
  const testo = (c.testo ?? '').replace(/^\p{Extended_Pictographic}\s*/u, '');
  return (
    <button class="citazione" onClick={(e) => { e.stopPropagation(); salta(c.id); }}>
      <span class={`mittente c${indiceColore(c.daId ?? c.da ?? '')}`}>{c.da ?? ''}</span>
      <span class="testo-citato">{emoji ? `${emoji} ` : ''}{testo}</span>
    </button>
  );
}

function BollaMessaggio({ m, gruppo, diretta, evidenziata, azioni, contenuto, testo }: PropsBolla) {
  const pressione = useRef<number | undefined>(undefined);
  if (m.tipo === 'sistema') {
    const testoRiga = tNucleo(m.testo ?? '');
    if (cambioCodice(m.testo ?? ''))
      return (
        <div class="riga-sistema avviso" data-messaggio={m.id}>
          <button onClick={azioni.verifica}>
            {testoRiga}
            {diretta ? t(' Tocca per verificare il nuovo codice.') : ''}
          </button>
        </div>
      );
    return (
      <div class="riga-sistema" data-messaggio={m.id}>
        <span>{testoRiga}</span>
      </div>
    );
  }
  const classi = ['riga-messaggio', m.mio ? 'mia' : 'altrui'];
  if (evidenziata) classi.push('evidenziata');
  return (
    <div class={classi.join(' ')} data-messaggio={m.id}>
      <div
        class="bolla"
        onContextMenu={(e) => {
          e.preventDefault();
          azioni.menu(m);
        }}
        onPointerDown={(e) => {
          if (e.pointerType === 'mouse') return;
          clearTimeout(pressione.current);
          pressione.current = window.setTimeout(() => {
            navigator.vibrate?.(15);
            azioni.menu(m);
          }, PRESSIONE_MS);
        }}
        onPointerUp={() => clearTimeout(pressione.current)}
        onPointerCancel={() => clearTimeout(pressione.current)}
        onPointerMove={() => clearTimeout(pressione.current)}
      >
        {gruppo && !m.mio && <div class={`mittente c${indiceColore(m.daId ?? m.da ?? '')}`}>{m.da ?? ''}</div>}
        {(m.inoltrato || m.inoltratoSpesso) && !m.eliminato && (
          <div class="inoltrato">↪ {m.inoltratoSpesso ? t('Inoltrato molte volte') : t('Inoltrato')}</div>
        )}
        <Citazione m={m} salta={azioni.salta} />
        {m.eliminato ? (
          <div class="eliminato">{m.mio ? t('Hai eliminato questo messaggio') : t('Questo messaggio è stato eliminato')}</div>
        ) : (
          <>
            {contenuto(m)}
            {testo(m)}
          </>
        )}
        <div class="meta">
          {m.fissato && <span aria-label={t('Fissato')}>📌</span>}
          {m.muto && <span title={t('Senza suono')}>🔕</span>}
          {m.stella && <span aria-label={t('Importante')}>★</span>}
          {m.modificato && !m.eliminato && <span>{t('modificato')}</span>}
          {(m.scade ?? 0) > 0 && <span aria-label={t('Messaggio a tempo')}>⏱</span>}
          <span class="ora">{oraMessaggio(m.ts)}</span>
          {m.mio && !m.eliminato && <Spunte stato={m.stato} />}
        </div>
      </div>
      {!!m.reazioni?.length && (
        <div class="reazioni">
          {m.reazioni.map((r) => (
            <button
              key={r.emoji}
              class={r.mia ? 'reazione mia' : 'reazione'}
              onClick={() => r.mia && azioni.reagisci(m, r.emoji)}
            >
              {r.emoji}
              {r.n > 1 ? ` ${r.n}` : ''}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export const Bolla = memo(BollaMessaggio);
