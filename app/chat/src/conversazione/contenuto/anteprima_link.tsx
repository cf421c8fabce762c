// The link preview card under a message's text: the picture carried in the message, the
// title, the description and the site; it opens the address through the link guard.
import { apriLink } from '../../ponte';
import type { Extra } from './regole';

type Link = Extra & { k: 'link' };

// A click and a middle click both go to the guard; nothing navigates by itself.
export function gestoriLink(url: string) {
  return {
    onClick: (e: MouseEvent) => {
      e.preventDefault();
      e.stopPropagation();
      apriLink(url);
    },
    onAuxClick: (e: MouseEvent) => {
      if (e.button !== 1) return;
      e.preventDefault();
      e.stopPropagation();
      apriLink(url);
    },
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      apriLink(url);
    },
  };
}

export function AnteprimaLink({ x }: { x: Link }) {
  return (
    <div class="anteprima-link" role="link" tabIndex={0} title={x.url} {...gestoriLink(x.url)}>
      {x.immagine && <img src={x.immagine} alt="" />}
      <div class="testi-link">
        {x.titolo && <b>{x.titolo}</b>}
        {x.descrizione && <span class="descrizione">{x.descrizione}</span>}
        {x.sito && <i>{x.sito}</i>}
        {!x.titolo && !x.descrizione && !x.sito && <span class="descrizione">{x.url}</span>}
      </div>
    </div>
  );
}
