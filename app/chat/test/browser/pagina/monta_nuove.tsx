// The panels that start a conversation, mounted alone on the test page with the real
// bridge; what they report to the shell is recorded in `eventi`.
import { render } from 'preact';
import { PannelloNuovaChat } from '../../../src/nuove/pannello_nuova_chat';
import { PannelloNuovaCommunity } from '../../../src/nuove/pannello_nuova_community';
import { PannelloNuovoGruppo } from '../../../src/nuove/pannello_nuovo_gruppo';

export const eventi: unknown[][] = [];

function radice(): HTMLElement {
  let r = document.getElementById('nuove');
  if (!r) {
    // The built page's style sheet, so that what a screenshot shows is what ships.
    const foglio = document.createElement('link');
    foglio.rel = 'stylesheet';
    foglio.href = 'app.css';
    document.head.append(foglio);
    // Where the shell shows a panel: over the page, beside the chat list on wide windows.
    const pila = document.createElement('main');
    pila.className = 'pila coperta';
    pila.dataset.scheda = 'chat';
    r = document.createElement('div');
    r.id = 'nuove';
    r.className = 'pannello';
    pila.append(r);
    document.body.append(pila);
  }
  return r;
}

export function montaNuove(tipo: 'chat' | 'gruppo' | 'community'): void {
  const r = radice();
  const annota = (nome: string) => (...a: unknown[]) => void eventi.push([nome, ...a]);
  render(null, r);
  eventi.length = 0;
  if (tipo === 'chat')
    render(<PannelloNuovaChat chiudi={annota('chiudi')} apriGruppo={annota('apriGruppo')} apriChat={annota('apriChat')} />, r);
  else if (tipo === 'gruppo') render(<PannelloNuovoGruppo chiudi={annota('chiudi')} creato={annota('creato')} />, r);
  else render(<PannelloNuovaCommunity chiudi={annota('chiudi')} creata={annota('creata')} />, r);
}
