// A conversation's bubbles (content, formatted text, link preview) and the attachment
// sheet, mounted alone on the test page with the real bridge; the link guard's sheet too.
// What they report to the view is recorded in `eventi`.
import { render } from 'preact';
import { api } from '../../../src/ponte';
import { FoglioLink } from '../../../src/shell/foglio_link';
import type { Messaggio } from '../../../src/conversazione/tipi';
import { AnteprimaLinkMessaggio, ContenutoMessaggio, mostraTesto } from '../../../src/conversazione/contenuto/contenuto';
import { FoglioAllega } from '../../../src/conversazione/contenuto/foglio_allega';
import { inviaFile } from '../../../src/conversazione/contenuto/invio_file';
import { TestoFormattato } from '../../../src/conversazione/contenuto/testo_formattato';

export const eventi: unknown[][] = [];
const annota = (nome: string) => (...a: unknown[]) => void eventi.push([nome, ...a]);

function radice(): HTMLElement {
  let r = document.getElementById('contenuto');
  if (!r) {
    const foglio = document.createElement('link');
    foglio.rel = 'stylesheet';
    foglio.href = 'app.css';
    document.head.append(foglio);
    r = document.createElement('div');
    r.id = 'contenuto';
    document.body.append(r);
  }
  return r;
}

function Bolle({ chat, messaggi, ricarica }: { chat: string; messaggi: Messaggio[]; ricarica: () => void }) {
  return (
    <>
      <div class="messaggi">
        {messaggi.map((m) => (
          <div key={m.id} class={m.mio ? 'bolla mia' : 'bolla'} data-id={m.id}>
            <ContenutoMessaggio m={m} chat={chat} ricarica={ricarica} avviso={annota('avviso')} apriChat={annota('apriChat')} />
            {mostraTesto(m) && <TestoFormattato testo={m.testo ?? ''} menzioni={m.menzioni} />}
            <AnteprimaLinkMessaggio m={m} />
          </div>
        ))}
      </div>
      <FoglioLink apri={(url) => eventi.push(['apriEsterno', url])} />
    </>
  );
}

// The chat's messages as the core returns them; `ricarica` reads them again.
export async function montaConversazione(chat: string): Promise<number> {
  const r = radice();
  eventi.length = 0;
  const carica = async () => {
    eventi.push(['ricarica']);
    const c = (await api.messaggi(chat, false)) as { messaggi: Messaggio[] };
    render(<Bolle chat={chat} messaggi={c.messaggi} ricarica={() => void carica()} />, r);
    return c.messaggi.length;
  };
  render(null, r);
  return carica();
}

export function montaFoglioAllega(chat: string, cita: string | null): void {
  const r = radice();
  render(null, r);
  eventi.length = 0;
  render(<FoglioAllega chat={chat} cita={cita} grande={annota('grande')} chiudi={annota('chiudi')} inviato={annota('inviato')} />, r);
}

// A drawn PNG of the given size, sent as a dropped file would be.
export async function inviaDisegno(chat: string, larghezza: number, altezza: number, nome: string, cita: string | null) {
  const tela = document.createElement('canvas');
  tela.width = larghezza;
  tela.height = altezza;
  const g = tela.getContext('2d')!;
  g.fillStyle = '#c43c70';
  g.fillRect(0, 0, larghezza, altezza);
  const png = await new Promise<Blob>((ok) => tela.toBlob((b) => ok(b!), 'image/png'));
  return inviaFile(chat, new File([png], nome, { type: 'image/png' }), { cita });
}

// A file made in the page, handed to the same send as a drop: only its error comes back.
export async function inviaVuoto(chat: string, byte: number, nome: string, tipo: string): Promise<string> {
  try {
    await inviaFile(chat, new File([new Uint8Array(byte)], nome, { type: tipo }));
    return '';
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

export const strumentiContenuto = { montaConversazione, montaFoglioAllega, inviaDisegno, inviaVuoto, eventi };
