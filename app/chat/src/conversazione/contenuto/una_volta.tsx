// View-once media: a received item not yet opened is a button that reads it once (the core
// marks it seen and keeps no copy) and shows it; everything else only says what it was.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import type { Messaggio } from '../tipi';
import { leggiByte, urlDi } from './cache_allegati';
import { Icona, VisoreFoto, VisoreVideo } from './media';
import type { Allegato } from './regole';

function tipoDi(a: Allegato): string {
  if (a.tipo === 'video' || a.tipo === 'tondo') return t('Video');
  if (a.tipo === 'vocale') return t('Vocale');
  return t('Foto');
}

export function UnaVolta({ chat, m, a, ricarica, avviso }: {
  chat: string; m: Messaggio; a: Allegato; ricarica: () => void; avviso: (testo: string) => void;
}) {
  const [aperto, impostaAperto] = useState<{ url: string; video: boolean } | null>(null);
  const [carica, impostaCarica] = useState(false);
  // Not kept: the object URL goes with the viewer.
  useEffect(() => () => {
    if (aperto) URL.revokeObjectURL(aperto.url);
  }, [aperto]);

  const tipo = tipoDi(a);
  const apri = async () => {
    if (carica) return;
    impostaCarica(true);
    try {
      const letto = await leggiByte(chat, m.id);
      impostaAperto({ url: urlDi(letto), video: a.tipo !== 'foto' });
    } catch (e) {
      avviso(e instanceof Error ? e.message : String(e));
    } finally {
      impostaCarica(false);
      ricarica();
    }
  };
  const chiudi = () => impostaAperto(null);
  // The viewer stays up through the reload that marks the item opened.
  const visore = aperto && (aperto.video ? <VisoreVideo url={aperto.url} chiudi={chiudi} /> : <VisoreFoto url={aperto.url} chiudi={chiudi} />);
  if (m.mio || a.visto)
    return (
      <div class="una-volta">
        <Icona nome="timer" />
        {tipo} · {a.visto ? t('aperta') : t('visualizza una volta')}
        {visore}
      </div>
    );
  return (
    <>
      <button type="button" class="una-volta" onClick={apri} aria-busy={carica}>
        {carica ? <span class="rotella piccola" /> : <Icona nome="timer" />}
        {tipo} {t('· visualizza una volta')}
      </button>
      {visore}
    </>
  );
}
