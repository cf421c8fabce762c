// An event: its title, when and where, and the answers the core offers (one per person:
// choosing the current one withdraws it).
import type { Extra } from './regole';
import { quandoEvento } from './regole';
import { Opzioni, useVoto } from './sondaggio';

type Evento = Extra & { k: 'evento' };

export function EventoBolla({ chat, id, x, ricarica, avviso }: {
  chat: string; id: string; x: Evento; ricarica: () => void; avviso: (testo: string) => void;
}) {
  const { miei, vota, invio } = useVoto(chat, id, x, false, ricarica, avviso);
  return (
    <div class="evento">
      <b class="titolo-evento">📅 {x.titolo}</b>
      <div class="tenue">
        {quandoEvento(x.quando)}
        {x.luogo && ` · ${x.luogo}`}
      </div>
      <Opzioni r={x} miei={miei} vota={(i) => void vota(i)} invio={invio} traduci />
    </div>
  );
}
