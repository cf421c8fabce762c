// Page entry: opens the core through the bridge and shows where start-up stands.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { linguaInterfaccia, t } from './lingua/lingua';
import { api, ErroreRisposta } from './ponte';
import { origineServer } from './ponte/server';

type Avvio = { fase: 'apertura' } | { fase: 'pronta' } | { fase: 'errore'; testo: string };

function Avvio() {
  const [avvio, imposta] = useState<Avvio>({ fase: 'apertura' });
  useEffect(() => {
    api
      .apri(origineServer())
      .then(() => imposta({ fase: 'pronta' }))
      .catch((e: unknown) =>
        imposta({
          fase: 'errore',
          testo: e instanceof ErroreRisposta ? e.message : e instanceof Error ? e.message : String(e),
        }),
      );
  }, []);
  return (
    <main class="avvio" data-fase={avvio.fase}>
      {avvio.fase === 'apertura' && <p>{t('Apertura di Orvena Chat…')}</p>}
      {avvio.fase === 'pronta' && <p>{t('Orvena Chat è pronta.')}</p>}
      {avvio.fase === 'errore' && <p class="errore">{avvio.testo}</p>}
    </main>
  );
}

document.documentElement.lang = linguaInterfaccia();
render(<Avvio />, document.getElementById('app')!);
