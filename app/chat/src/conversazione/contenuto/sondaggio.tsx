// A poll and the answers of an event: each option with the user's tick, its count, a bar
// and its voters; a click votes. The votes go to the core with `vota`.
import { useState } from 'preact/hooks';
import { t, tNucleo } from '../../lingua/lingua';
import { apiGruppi } from '../../ponte';
import { testoErroreBreve } from '../../shell/errori';
import { Icona } from './media';
import { quota, scelteDopo, type Extra, type Risposte } from './regole';

// The user's choices made in this run, for answers that do not (yet) carry `miei`.
const sceltiQui = new Map<string, number[]>();

export function useVoto(chat: string, id: string, r: Risposte, multiple: boolean, ricarica: () => void, avviso: (testo: string) => void) {
  const chiave = `${chat}\n${id}`;
  const [invio, impostaInvio] = useState(false);
  const [, ridisegna] = useState(0);
  const miei = r.miei.length > 0 ? r.miei : (sceltiQui.get(chiave) ?? []);
  const vota = async (i: number) => {
    if (invio) return;
    const scelte = scelteDopo(miei, i, multiple);
    impostaInvio(true);
    try {
      await apiGruppi.vota(chat, id, scelte);
      sceltiQui.set(chiave, scelte);
      ridisegna((n) => n + 1);
      ricarica();
    } catch (e) {
      avviso(testoErroreBreve(e));
    } finally {
      impostaInvio(false);
    }
  };
  return { miei, vota, invio };
}

export function Opzioni({ r, miei, vota, invio, traduci }: {
  r: Risposte; miei: number[]; vota: (i: number) => void; invio: boolean; traduci?: boolean;
}) {
  const testoDi = (o: string) => (traduci ? tNucleo(o) : o);
  return (
    <>
      <div class="opzioni" aria-busy={invio}>
        {r.opzioni.map((o, i) => {
          const scelta = miei.includes(i);
          return (
            <button key={i} type="button" class={scelta ? 'opzione scelta' : 'opzione'} aria-pressed={scelta}
              title={r.chi[i].join(', ')} onClick={() => vota(i)} disabled={invio}>
              <span class="spunta-opzione">{scelta && <Icona nome="spunta" />}</span>
              <span class="testo-opzione">{testoDi(o)}</span>
              <span class="conto">{r.conti[i]}</span>
              <span class="barra-opzione" style={{ width: `${Math.round(quota(r.conti[i], r.conti) * 100)}%` }} />
            </button>
          );
        })}
      </div>
      {r.chi.some((c) => c.length > 0) && (
        <div class="votanti">
          {r.opzioni.map((o, i) =>
            r.chi[i].length > 0 ? (
              <div key={i}>
                {testoDi(o)}: {r.chi[i].join(' · ')}
              </div>
            ) : null,
          )}
        </div>
      )}
    </>
  );
}

type Sondaggio = Extra & { k: 'sondaggio' };

export function SondaggioBolla({ chat, id, x, ricarica, avviso }: {
  chat: string; id: string; x: Sondaggio; ricarica: () => void; avviso: (testo: string) => void;
}) {
  const { miei, vota, invio } = useVoto(chat, id, x, x.multiple, ricarica, avviso);
  return (
    <div class="sondaggio">
      <b class="domanda">{x.domanda}</b>
      <div class="tenue">
        {x.multiple ? t('Puoi scegliere più risposte') : t('Una risposta')} · {x.votanti} {x.votanti === 1 ? 'voto' : 'voti'}
      </div>
      <Opzioni r={x} miei={miei} vota={(i) => void vota(i)} invio={invio} />
    </div>
  );
}
