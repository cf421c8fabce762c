// The member picker of a new group (and of adding people to one): a lookup field, and the
// contacts plus the people found that way as toggle rows.
import { useEffect, useRef, useState } from 'preact/hooks';
import { Avatar } from '../elenco/avatar';
import { t } from '../lingua/lingua';
import { api } from '../ponte';
import { testoErroreBreve } from '../shell/errori';
import { leggiContatti, leggiTrovato, MAX_RICERCA, nomeTrovato, type Persona } from './regole';

export type { Persona };

export interface PropsSceltaMembri {
  scelti: Persona[];
  cambia(s: Persona[]): void;
  esclusi?: string[];
}

export function Spunta() {
  return (
    <svg class="spunta" viewBox="0 0 24 24" aria-hidden="true">
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </svg>
  );
}

// A person as a toggle row with a tick.
export function RigaScelta({ id, nome, scelto, cambia, versione, tipo }: {
  id: string;
  nome: string;
  scelto: boolean;
  cambia(): void;
  versione?: string;
  tipo?: 'gruppo';
}) {
  return (
    <button type="button" class="riga riga-scelta" role="checkbox" aria-checked={scelto} data-scelta={id} onClick={cambia}>
      <Avatar nome={nome} chi={id} versione={versione} tipo={tipo} />
      <span class="testo-riga">
        <span class="nome">{nome}</span>
      </span>
      <Spunta />
    </button>
  );
}

export function SceltaMembri({ scelti, cambia, esclusi = [] }: PropsSceltaMembri) {
  const [contatti, impostaContatti] = useState<Persona[] | null>(null);
  const [testo, impostaTesto] = useState('');
  const [errore, impostaErrore] = useState('');
  const [cercando, impostaCercando] = useState(false);
  // The user is in the group anyway: finding their own number adds nobody.
  const io = useRef('');
  // The latest list, for a lookup that ends after other toggles.
  const ultimi = useRef(scelti);
  ultimi.current = scelti;

  useEffect(() => {
    let vivo = true;
    api.stato().then(
      (r: { id?: unknown }) => {
        if (typeof r?.id === 'string') io.current = r.id;
      },
      () => {},  // without it the core still leaves the user out
    );
    api
      .contatti()
      .then((r: unknown) => vivo && impostaContatti(leggiContatti(r)))
      .catch((e: unknown) => {
        if (!vivo) return;
        impostaContatti([]);
        impostaErrore(testoErroreBreve(e));
      });
    return () => {
      vivo = false;
    };
  }, []);

  const aggiungi = async () => {
    const scritto = testo.trim();
    if (!scritto || cercando) return;
    impostaCercando(true);
    impostaErrore('');
    try {
      const trovato = leggiTrovato(await api.cerca(scritto));
      const ora = ultimi.current;
      if (trovato.id !== io.current && !esclusi.includes(trovato.id) && !ora.some((p) => p.id === trovato.id))
        cambia([...ora, { id: trovato.id, nome: nomeTrovato(trovato, scritto) }]);
      impostaTesto('');
    } catch (e) {
      impostaErrore(testoErroreBreve(e));
    } finally {
      impostaCercando(false);
    }
  };

  const diContatti = new Set((contatti ?? []).map((c) => c.id));
  const righe = [...(contatti ?? []), ...scelti.filter((p) => !diContatti.has(p.id))].filter((p) => !esclusi.includes(p.id));
  const scelto = (id: string) => scelti.some((p) => p.id === id);
  const inverti = (p: Persona) => cambia(scelto(p.id) ? scelti.filter((s) => s.id !== p.id) : [...scelti, p]);

  return (
    <div class="scelta-membri">
      <div class="campo-cerca">
        <input
          type="text"
          value={testo}
          maxLength={MAX_RICERCA}
          placeholder={t('Aggiungi con +39… o @nome')}
          aria-label={t('Aggiungi con +39… o @nome')}
          autocomplete="off"
          aria-busy={cercando}
          onInput={(e) => {
            impostaTesto(e.currentTarget.value);
            impostaErrore('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.isComposing) {
              e.preventDefault();
              void aggiungi();
            }
          }}
        />
        {cercando && <span class="rotella piccola" aria-hidden="true" />}
      </div>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
      {righe.length === 0 ? (
        contatti &&
        <p class="tenue">{t('Cerca le persone con il numero o il nome utente, oppure scrivi prima a qualcuno.')}</p>
      ) : (
        <div class="righe-scelta">
          {righe.map((p) => (
            <RigaScelta key={p.id} id={p.id} nome={p.nome} scelto={scelto(p.id)} cambia={() => inverti(p)} />
          ))}
        </div>
      )}
    </div>
  );
}
