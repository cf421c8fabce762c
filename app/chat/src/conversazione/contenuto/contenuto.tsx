// What a bubble shows besides its text, by kind: the attachment (photo, file, video, voice
// or video message, sticker, GIF, view-once media) or the structured content (poll, event,
// location, contact). The link preview goes under the text: see AnteprimaLinkMessaggio.
import type { Messaggio } from '../tipi';
import { AnteprimaLink } from './anteprima_link';
import { ContattoBolla } from './contatto';
import { EventoBolla } from './evento';
import { FileBolla } from './file';
import { Adesivo, Foto, Gif } from './foto';
import { PosizioneBolla } from './posizione';
import { leggiAllegato, leggiExtra, type Allegato } from './regole';
import { SondaggioBolla } from './sondaggio';
import { Tondo } from './tondo';
import { UnaVolta } from './una_volta';
import { Video } from './video';
import { Vocale } from './vocale';

export { mostraTesto } from './regole';

export interface PropsContenuto {
  m: Messaggio;
  chat: string;
  ricarica: () => void;
  avviso: (testo: string) => void;
  apriChat: (id: string) => void;
}

function allegato(p: PropsContenuto, a: Allegato) {
  const { m, chat } = p;
  if (a.unaVolta) return <UnaVolta chat={chat} m={m} a={a} ricarica={p.ricarica} avviso={p.avviso} />;
  switch (a.tipo) {
    case 'foto':
      return <Foto chat={chat} id={m.id} />;
    case 'video':
      return <Video chat={chat} id={m.id} a={a} />;
    case 'vocale':
      return <Vocale chat={chat} m={m} a={a} ricarica={p.ricarica} />;
    case 'tondo':
      return <Tondo chat={chat} m={m} a={a} ricarica={p.ricarica} />;
    case 'adesivo':
      return <Adesivo chat={chat} id={m.id} />;
    case 'gif':
      return <Gif chat={chat} id={m.id} a={a} />;
    default:
      return <FileBolla chat={chat} id={m.id} a={a} />;
  }
}

export function ContenutoMessaggio(p: PropsContenuto) {
  const { m, chat } = p;
  if (m.eliminato) return null;
  const a = leggiAllegato(m.allegato);
  if (a) return <div class={`contenuto contenuto-${a.unaVolta ? 'una-volta' : a.tipo}`}>{allegato(p, a)}</div>;
  const x = leggiExtra(m.extra);
  if (!x) return null;
  switch (x.k) {
    case 'sondaggio':
      return <div class="contenuto"><SondaggioBolla chat={chat} id={m.id} x={x} ricarica={p.ricarica} avviso={p.avviso} /></div>;
    case 'evento':
      return <div class="contenuto"><EventoBolla chat={chat} id={m.id} x={x} ricarica={p.ricarica} avviso={p.avviso} /></div>;
    case 'posizione':
    case 'posizione_live':
      return (
        <div class="contenuto">
          <PosizioneBolla chat={chat} id={m.id} x={x} mio={m.mio === true} ts={m.ts ?? 0} ricarica={p.ricarica} avviso={p.avviso} />
        </div>
      );
    case 'contatto':
      return <div class="contenuto"><ContattoBolla x={x} apriChat={p.apriChat} avviso={p.avviso} /></div>;
    default:
      return null;
  }
}

// The link preview card, for under the message's text.
export function AnteprimaLinkMessaggio({ m }: { m: Messaggio }) {
  if (m.eliminato) return null;
  const x = leggiExtra(m.extra);
  return x?.k === 'link' ? <AnteprimaLink x={x} /> : null;
}
