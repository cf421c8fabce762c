// New community: name, description, the people of its announcement group, and the
// user's groups to link to it.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api, apiGruppi } from '../ponte';
import { testoErroreBreve } from '../shell/errori';
import { gruppiCollegabili, idChat, leggiContatti, type GruppoCollegabile, type Persona } from './regole';
import { RigaScelta } from './scelta_membri';
import { Testata } from './testata';

export const MAX_NOME_COMMUNITY = 80;
export const MAX_DESCRIZIONE_COMMUNITY = 500;

function inverti(lista: string[], id: string): string[] {
  return lista.includes(id) ? lista.filter((x) => x !== id) : [...lista, id];
}

export function PannelloNuovaCommunity(p: { chiudi(): void; creata(id: string): void }) {
  const [nome, impostaNome] = useState('');
  const [descrizione, impostaDescrizione] = useState('');
  const [contatti, impostaContatti] = useState<Persona[]>([]);
  const [gruppi, impostaGruppi] = useState<GruppoCollegabile[]>([]);
  const [persone, impostaPersone] = useState<string[]>([]);
  const [collegati, impostaCollegati] = useState<string[]>([]);
  const [occupato, impostaOccupato] = useState(false);
  const [errore, impostaErrore] = useState('');

  useEffect(() => {
    let vivo = true;
    const sbaglio = (e: unknown) => vivo && impostaErrore(testoErroreBreve(e));
    api.contatti().then((r: unknown) => vivo && impostaContatti(leggiContatti(r)), sbaglio);
    api.elenco().then((r: unknown) => vivo && impostaGruppi(gruppiCollegabili(r)), sbaglio);
    return () => {
      vivo = false;
    };
  }, []);

  const pronta = nome.trim() !== '' && persone.length > 0 && !occupato;

  const crea = async () => {
    if (!pronta) return;
    impostaOccupato(true);
    impostaErrore('');
    try {
      // Only what is still on screen: a list reloaded meanwhile may have dropped a group.
      const gruppiScelti = collegati.filter((id) => gruppi.some((g) => g.id === id));
      p.creata(idChat(await apiGruppi.communityCrea(nome.trim(), descrizione.trim(), persone, gruppiScelti)));
    } catch (e) {
      impostaErrore(testoErroreBreve(e));
      impostaOccupato(false);
    }
  };

  return (
    <section class="pagina-pannello nuove" data-nuove="community">
      <Testata titolo={t('Nuova community')} chiudi={p.chiudi} />
      <p>
        {t(
          'Una community raccoglie più gruppi (classe, condominio, associazione) e ha un gruppo degli annunci dove scrivono solo gli amministratori.',
        )}
      </p>
      <label class="campo">
        <span>{t('Nome')}</span>
        <input
          type="text"
          name="nome-community"
          value={nome}
          maxLength={MAX_NOME_COMMUNITY}
          autocomplete="off"
          onInput={(e) => impostaNome(e.currentTarget.value)}
        />
      </label>
      <label class="campo">
        <span>{t('Descrizione')}</span>
        <textarea
          name="descrizione-community"
          value={descrizione}
          maxLength={MAX_DESCRIZIONE_COMMUNITY}
          rows={3}
          onInput={(e) => impostaDescrizione(e.currentTarget.value)}
        />
      </label>
      <h2 class="etichetta-sezione">{t('Persone negli annunci')}</h2>
      <div class="righe-scelta" data-sezione="persone">
        {contatti.map((c) => (
          <RigaScelta
            key={c.id}
            id={c.id}
            nome={c.nome}
            scelto={persone.includes(c.id)}
            cambia={() => impostaPersone(inverti(persone, c.id))}
          />
        ))}
      </div>
      {gruppi.length > 0 && (
        <>
          <h2 class="etichetta-sezione">{t('Gruppi da collegare')}</h2>
          <div class="righe-scelta" data-sezione="gruppi">
            {gruppi.map((g) => (
              <RigaScelta
                key={g.id}
                id={g.id}
                nome={g.nome}
                tipo="gruppo"
                versione={g.foto}
                scelto={collegati.includes(g.id)}
                cambia={() => impostaCollegati(inverti(collegati, g.id))}
              />
            ))}
          </div>
        </>
      )}
      <div class="azioni fondo-nuove">
        <button type="button" class="primario" data-azione="crea" disabled={!pronta} aria-busy={occupato} onClick={() => void crea()}>
          {occupato && <span class="rotella piccola" aria-hidden="true" />}
          {t('Crea la community')}
        </button>
      </div>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
    </section>
  );
}
