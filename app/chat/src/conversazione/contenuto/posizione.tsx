// A location card: pin, name, coordinates and accuracy, and its `geo:` address as text
// (no handler on this computer takes it, and the link guard lets only web, mail and phone
// links out). A live location says until when it runs and keeps the view fresh meanwhile.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { apiGruppi } from '../../ponte';
import { testoErroreBreve } from '../../shell/errori';
import { Icona } from './media';
import { coordinate, indirizzoGeo, oraMinuti, type Extra } from './regole';

type Posizione = Extra & { k: 'posizione' | 'posizione_live' };

export const RICARICA_LIVE_MS = 30_000;

export function PosizioneBolla({ chat, id, x, mio, ts, ricarica, avviso }: {
  chat: string; id: string; x: Posizione; mio: boolean; ts: number; ricarica: () => void; avviso: (testo: string) => void;
}) {
  const [adesso, impostaAdesso] = useState(() => Date.now());
  const [ferma, impostaFerma] = useState(false);
  const live = x.k === 'posizione_live';
  const fino = x.k === 'posizione_live' ? x.fino : 0;
  const inCorso = x.k === 'posizione_live' && !x.fermata && fino > adesso;

  // While it runs the conversation reloads, and the card turns when `fino` passes.
  useEffect(() => {
    if (!inCorso) return;
    const giro = setInterval(() => {
      impostaAdesso(Date.now());
      ricarica();
    }, RICARICA_LIVE_MS);
    const fine = setTimeout(() => impostaAdesso(Date.now()), Math.min(fino - Date.now() + 50, 2 ** 31 - 1));
    return () => {
      clearInterval(giro);
      clearTimeout(fine);
    };
  }, [inCorso, fino]);

  // The stop keeps the last position shown: it is sent again with the end mark.
  const interrompi = async () => {
    impostaFerma(true);
    try {
      await apiGruppi.posizione(chat, id, x.lat, x.lon, x.acc ?? 0, true);
      ricarica();
    } catch (e) {
      avviso(testoErroreBreve(e));
    } finally {
      impostaFerma(false);
    }
  };

  const nome = x.nome || (live ? t('Posizione in tempo reale') : t('Posizione'));
  const ultima = x.k === 'posizione_live' && x.agg > 0 ? x.agg : ts;
  return (
    <div class="posizione">
      <Icona nome="pin" classe="grande" />
      <div class="testi-posizione">
        <b>{nome}</b>
        <span class="tenue">
          {coordinate(x.lat, x.lon)}
          {x.acc !== null && ` · ±${Math.round(x.acc)} m`}
        </span>
        {x.k === 'posizione_live' &&
          (inCorso ? (
            <span class="live">{t('● In tempo reale fino alle {0} · aggiornata alle {1}', oraMinuti(fino), oraMinuti(ultima))}</span>
          ) : (
            <span class="tenue">{t('Condivisione terminata · ultima posizione alle {0}', oraMinuti(ultima))}</span>
          ))}
        <span class="geo">{indirizzoGeo(x.lat, x.lon)}</span>
      </div>
      {mio && inCorso && (
        <button type="button" class="pericolo" onClick={interrompi} disabled={ferma}>
          {t('Interrompi')}
        </button>
      )}
    </div>
  );
}
