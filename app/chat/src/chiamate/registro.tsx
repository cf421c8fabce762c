// The `chiamate` tab: the call log as the core keeps it, with the missed ones apart. A row
// opens its chat while the chat exists.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../ponte';
import { localeInterfaccia, t } from '../lingua/lingua';
import { Avatar } from '../elenco/avatar';
import { dettaglioEsito, filtra, leggiRegistro, quandoChiamata, type FiltroRegistro, type VoceRegistro } from './regole_registro';

const ICONA_LINK = 'M10 14a4 4 0 0 0 6 0l3-3a4 4 0 0 0-6-6l-1 1M14 10a4 4 0 0 0-6 0l-3 3a4 4 0 0 0 6 6l1-1';

export interface PropsRegistro {
  versione: number;  // raised when something arrived
  chatEsiste: (id: string) => boolean;
  apriChat: (id: string) => void;
}

export function SchedaChiamate({ versione, chatEsiste, apriChat }: PropsRegistro) {
  const [voci, impostaVoci] = useState<VoceRegistro[] | null>(null);
  const [filtro, impostaFiltro] = useState<FiltroRegistro>('tutte');
  useEffect(() => {
    let viva = true;
    api.azione('', { a: 'registro' }).then(
      (r) => viva && impostaVoci(leggiRegistro(r)),
      () => viva && impostaVoci([]),  // a failed load shows an empty log
    );
    return () => void (viva = false);
  }, [versione]);
  const mostrate = filtra(voci ?? [], filtro);
  const adesso = Date.now();
  return (
    <section class="schermo elenco-chat scheda-chiamate" data-caricato={voci !== null}>
      <header class="testa-elenco">
        <h1>{t('Chiamate')}</h1>
      </header>
      <div class="chips" role="toolbar" aria-label={t('Filtri')}>
        {(['tutte', 'perse'] as const).map((f) => (
          <button key={f} class="chip" aria-pressed={filtro === f} onClick={() => impostaFiltro(f)}>
            {t(f === 'tutte' ? 'Tutte' : 'Perse')}
          </button>
        ))}
      </div>
      <div class="righe">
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
            </div>
          );
        })}
      </div>
      <p class="piede-registro">{t('Chiamate cifrate end-to-end. Il registro resta solo su questo telefono.')}</p>
    </section>
  );
}
