// Large files on screen: the bubble of a file sent in pieces (download with progress, stop,
// resume), the progress rows of this page's uploads at the end of the list, and a strip for
// each upload an earlier run left unfinished.
import { useEffect, useRef, useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { apiGrandi } from '../../ponte';
import { testoErrore } from '../../shell/errori';
import {
  annullaGrande, ascoltaInvii, interrottiDi, inviiDi, percentuale, riprendiGrande, scaricaGrande, type InvioGrande,
} from './grandi';
import { Icona } from './media';
import { etichettaByte, type Allegato } from './regole';

type StatoScarico = { k: 'pronto' } | { k: 'scarica'; fatti: number } | { k: 'fatto' } | { k: 'errore' };

export function GrandeBolla({ chat, id, a }: { chat: string; id: string; a: Allegato }) {
  const [stato, imposta] = useState<StatoScarico>({ k: 'pronto' });
  const ferma = useRef(false);
  useEffect(() => {
    let vivo = true;
    apiGrandi
      .stato({ chat, id })
      .then((r: { stato?: unknown }) => vivo && r?.stato === 'fatto' && imposta((s) => (s.k === 'pronto' ? { k: 'fatto' } : s)))
      .catch(() => {});
    return () => {
      vivo = false;
      ferma.current = true;  // leaving the chat stops after the current piece
    };
  }, [chat, id]);

  const scarica = async () => {
    ferma.current = false;
    imposta({ k: 'scarica', fatti: 0 });
    try {
      const fatto = await scaricaGrande(chat, id, a.nome, a.mime, a.pezzi, (fatti) => imposta({ k: 'scarica', fatti }), () => ferma.current);
      imposta(fatto === null ? { k: 'pronto' } : { k: 'fatto' });
    } catch {
      imposta({ k: 'errore' });
    }
  };

  let misura = etichettaByte(a.byte);
  if (stato.k === 'scarica') misura += ` · ${percentuale(stato.fatti, a.pezzi)}%`;
  if (stato.k === 'errore') misura += ` · ${t('Scaricamento interrotto')}`;
  return (
    <div class="file-bolla grande-bolla" data-grande={stato.k}>
      <Icona nome="file" classe="grande" />
      <span class="nome-file">{a.nome || t('File')}</span>
      <span class="misura">{misura}</span>
      {stato.k === 'scarica' && <progress max={a.pezzi} value={stato.fatti} />}
      <span class="azioni-grande">
        {stato.k === 'scarica' ? (
          <button type="button" onClick={() => (ferma.current = true)}>{t('Annulla')}</button>
        ) : stato.k === 'fatto' ? (
          <span class="tenue">{t('Salvato')}</span>
        ) : (
          <button type="button" class="primario" onClick={() => void scarica()}>
            {stato.k === 'errore' ? t('Riprendi') : t('Scarica')}
          </button>
        )}
      </span>
    </div>
  );
}

function useInvii(chat: string): InvioGrande[] {
  const [, ridisegna] = useState(0);
  useEffect(() => ascoltaInvii(() => ridisegna((n) => n + 1)), []);
  return inviiDi(chat);
}

export function RigheInvioGrande({ chat, ricarica, errore }: { chat: string; ricarica: () => void; errore: (testo: string) => void }) {
  const invii = useInvii(chat);
  return (
    <>
      {invii.map((v) => (
        <div key={v.job} class="riga-invio-grande" data-job={v.job}>
          <span class="nome-file">{v.nome}</span>
          <span class="misura">
            {etichettaByte(v.byte)} · {v.errore ? t('Invio interrotto') : `${percentuale(v.fatti, v.pezzi)}%`}
          </span>
          {!v.errore && <progress max={v.pezzi} value={v.fatti} />}
          <span class="azioni-grande">
            {v.errore && (
              <button type="button" onClick={() => riprendiGrande(v.job, ricarica, (e) => errore(testoErrore(e)))}>{t('Riprendi')}</button>
            )}
            <button type="button" onClick={() => void annullaGrande(v.job).catch((e) => errore(testoErrore(e)))}>{t('Annulla')}</button>
          </span>
        </div>
      ))}
    </>
  );
}

// Uploads the core still lists from an earlier run: the file is not at hand any more.
export function StrisceInterrotte({ chat, avviso, errore }: { chat: string; avviso: (testo: string) => void; errore: (testo: string) => void }) {
  const [interrotti, imposta] = useState<{ job: string; nome: string }[]>([]);
  const invii = useInvii(chat);
  useEffect(() => {
    let vivo = true;
    interrottiDi(chat).then((l) => vivo && imposta(l), () => {});
    return () => void (vivo = false);
  }, [chat, invii.length]);
  return (
    <>
      {interrotti.map((l) => (
        <div key={l.job} class="striscia-interrotta" data-interrotto={l.job}>
          <span>{t('Invio di {0} interrotto', l.nome)}</span>
          <button type="button" onClick={() => avviso(t('Per riprendere questo invio manda di nuovo il file.'))}>{t('Riprendi')}</button>
          <button
            type="button"
            onClick={() =>
              void apiGrandi
                .annulla({ job: l.job })
                .then(() => imposta((x) => x.filter((y) => y.job !== l.job)))
                .catch((e: unknown) => errore(testoErrore(e)))
            }
          >
            {t('Annulla')}
          </button>
        </div>
      ))}
    </>
  );
}
