// New group: a name and the people; who could not be added is told in the toast.
import { useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api } from '../ponte';
import { testoErroreBreve } from '../shell/errori';
import { avvisoNonAggiunti, etichettaCrea, idChat } from './regole';
import { SceltaMembri, type Persona } from './scelta_membri';
import { Testata } from './testata';

export const MAX_NOME_GRUPPO = 80;

export function PannelloNuovoGruppo(p: { chiudi(): void; creato(id: string, avviso: string | null): void }) {
  const [nome, impostaNome] = useState('');
  const [scelti, impostaScelti] = useState<Persona[]>([]);
  const [occupato, impostaOccupato] = useState(false);
  const [errore, impostaErrore] = useState('');

  const pronto = nome.trim() !== '' && scelti.length > 0 && !occupato;

  const crea = async () => {
    if (!pronto) return;
    impostaOccupato(true);
    impostaErrore('');
    try {
      const r: unknown = await api.creaGruppo(nome.trim(), scelti.map((s) => s.id));
      const id = idChat(r);
      // The core names people by id: the names are the ones shown in the picker.
      const nomi = new Map(scelti.map((s) => [s.id, s.nome]));
      p.creato(id, avvisoNonAggiunti(r, (chi) => nomi.get(chi) ?? chi));
    } catch (e) {
      impostaErrore(testoErroreBreve(e));
      impostaOccupato(false);
    }
  };

  return (
    <section class="pagina-pannello nuove" data-nuove="gruppo">
      <Testata titolo={t('Nuovo gruppo')} chiudi={p.chiudi} />
      <label class="campo">
        <span>{t('Nome del gruppo')}</span>
        <input
          type="text"
          name="nome-gruppo"
          value={nome}
          maxLength={MAX_NOME_GRUPPO}
          placeholder={t('Famiglia, Squadra, …')}
          autocomplete="off"
          onInput={(e) => impostaNome(e.currentTarget.value)}
        />
      </label>
      <p class="nota">{t('Nome, membri e messaggi viaggiano cifrati: il server non li vede.')}</p>
      <SceltaMembri scelti={scelti} cambia={impostaScelti} />
      <div class="azioni fondo-nuove">
        <button type="button" class="primario" data-azione="crea" disabled={!pronto} aria-busy={occupato} onClick={() => void crea()}>
          {occupato && <span class="rotella piccola" aria-hidden="true" />}
          {etichettaCrea(scelti.length)}
        </button>
      </div>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
    </section>
  );
}
