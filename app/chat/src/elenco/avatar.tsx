// A chat's or a person's picture: the photo when there is one (asked once per id and
// version, kept for the run), else initials on one of seven colours, a group icon, or the
// saved-messages bookmark.
import { useEffect, useState } from 'preact/hooks';
import { api } from '../ponte';
import { iniziali, indiceColore } from './regole_elenco';

const foto = new Map<string, Promise<string | null>>();

// The photo as a data URL; a failed request is forgotten so that a later render asks again.
export function leggiFoto(chi: string, versione: string): Promise<string | null> {
  const chiave = `${chi}\n${versione}`;
  let p = foto.get(chiave);
  if (!p) {
    p = (api.foto(chi) as Promise<{ dati?: unknown; mime?: unknown }>).then(
      (r) => (typeof r?.dati === 'string' && r.dati ? `data:image/jpeg;base64,${r.dati}` : null),
      () => {
        foto.delete(chiave);
        return null;
      },
    );
    foto.set(chiave, p);
  }
  return p;
}

export interface PropsAvatar {
  nome: string;
  chi?: string;            // whose photo: an account id, or "g:" and a group's id
  versione?: string;       // the photo's version; none means no photo
  tipo?: 'diretta' | 'gruppo' | 'salvati';
  piccolo?: boolean;
}

const ICONA_GRUPPO = 'M9 11a3 3 0 1 0 0-6a3 3 0 1 0 0 6M3 19a6 6 0 0 1 12 0M16 11a2.5 2.5 0 1 0 0-5M17 14a5 5 0 0 1 4 5';
const ICONA_SALVATI = 'M7 4h10v16l-5-4l-5 4z';

export function Avatar({ nome, chi, versione, tipo, piccolo }: PropsAvatar) {
  const [url, impostaUrl] = useState<string | null>(null);
  useEffect(() => {
    impostaUrl(null);
    if (!chi || !versione || tipo === 'salvati') return;
    let vivo = true;
    void leggiFoto(chi, versione).then((u) => vivo && impostaUrl(u));
    return () => {
      vivo = false;
    };
  }, [chi, versione, tipo]);
  const classe = piccolo ? 'avatar piccolo' : 'avatar';
  if (tipo === 'salvati')
    return (
      <span class={`${classe} salvati`} aria-hidden="true">
        <svg viewBox="0 0 24 24"><path d={ICONA_SALVATI} /></svg>
      </span>
    );
  if (url) return <img class={classe} src={url} alt="" />;
  if (tipo === 'gruppo')
    return (
      <span class={`${classe} gruppo`} aria-hidden="true">
        <svg viewBox="0 0 24 24"><path d={ICONA_GRUPPO} /></svg>
      </span>
    );
  return (
    <span class={`${classe} c${indiceColore(nome)}`} aria-hidden="true">
      {iniziali(nome)}
    </span>
  );
}
