// Page entry: the root view of the shell, mounted into #app.
import { render } from 'preact';
import { attivitaInCorso } from './comuni/attivita';
import { linguaInterfaccia } from './lingua/lingua';
import { impostazioni } from './shell/impostazioni';
import { Radice } from './shell/radice';
import { applicaTema } from './shell/tema';

declare global {
  interface Window {
    __orvenaLink?: (link: string) => void;
    orvenaAttivitaInCorso?: () => boolean;
  }
}

window.orvenaAttivitaInCorso = attivitaInCorso;
document.documentElement.lang = linguaInterfaccia();
document.documentElement.classList.add('web');
applicaTema(impostazioni.leggiTema());
render(<Radice bloccoAttivo={impostazioni.bloccoAttivo()} />, document.getElementById('app')!);
