// A shared contact: initials, name and user name, and "Scrivi", which opens (or creates)
// the direct chat with that account.
import { useState } from 'preact/hooks';
import { indiceColore } from '../../elenco/regole_elenco';
import { t } from '../../lingua/lingua';
import { api } from '../../ponte';
import { idChat } from '../../nuove/regole';
import { testoErroreBreve } from '../../shell/errori';
import { dueLettere, type Extra } from './regole';

type Contatto = Extra & { k: 'contatto' };

export function ContattoBolla({ x, apriChat, avviso }: { x: Contatto; apriChat: (id: string) => void; avviso: (testo: string) => void }) {
  const [apre, impostaApre] = useState(false);
  const nome = x.nome || t('Contatto');
  const scrivi = async () => {
    impostaApre(true);
    try {
      apriChat(idChat(await api.apriChat(x.id, nome, x.nomeUtente || undefined)));
    } catch (e) {
      avviso(testoErroreBreve(e));
    } finally {
      impostaApre(false);
    }
  };
  return (
    <div class="contatto-bolla">
      <span class={`avatar piccolo c${indiceColore(nome)}`} aria-hidden="true">{dueLettere(nome)}</span>
      <div class="testi-contatto">
        <b>{nome}</b>
        {x.nomeUtente && <span class="tenue">@{x.nomeUtente}</span>}
      </div>
      <button type="button" onClick={scrivi} disabled={apre}>
        {t('Scrivi')}
      </button>
    </div>
  );
}
