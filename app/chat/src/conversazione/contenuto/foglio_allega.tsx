// The attachment sheet: "Foto", "Video" and "File". Chosen photos and files go at once (the
// first carries the reply); a video is prepared by the bridge and shown before it goes.
import { useEffect, useRef, useState } from 'preact/hooks';
import { Foglio } from '../../comuni/foglio';
import { t } from '../../lingua/lingua';
import { api } from '../../ponte';
import { testoErrore } from '../../shell/errori';
import { inviaComeFile, inviaFile, inviaVideo, scartaVideo, type VideoPronto } from './invio_file';
import { Icona } from './media';
import { comeFoto, durataTesto, MASSIMO_ALLEGATO, megabyte, testoInvio } from './regole';

export interface PropsFoglioAllega {
  chat: string;
  cita?: string | null;
  argomento?: string;
  grande: (f: File) => void;  // a file above 25 MB goes in pieces
  chiudi: () => void;
  inviato: () => void;
}

type Fase = { k: 'scelta' } | { k: 'invio'; testo: string } | { k: 'prepara' } | { k: 'video'; v: VideoPronto };

function videoPronto(r: unknown): VideoPronto | null {
  const o = typeof r === 'object' && r !== null ? (r as Record<string, unknown>) : {};
  if (typeof o.percorso !== 'string' || !o.percorso.startsWith('blob:')) return null;
  const numero = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.round(v) : 0);
  return {
    percorso: o.percorso,
    nome: typeof o.nome === 'string' ? o.nome : '',
    byte: numero(o.byte),
    durata: numero(o.durata),
    anteprima: typeof o.anteprima === 'string' ? o.anteprima : '',
  };
}

const ICONA_FOTO = 'M4 6h16v12H4zM8 10a1.5 1.5 0 1 0 0 .1M20 15l-5-5l-7 8';
const ICONA_VIDEO = 'M3 7h12v10H3zM15 10l6-3v10l-6-3';
const ICONA_FILE = 'M7 3h7l5 5v13H7zM14 3v5h5';

export function FoglioAllega(p: PropsFoglioAllega) {
  const [fase, imposta] = useState<Fase>({ k: 'scelta' });
  const [errore, impostaErrore] = useState('');
  const [didascalia, impostaDidascalia] = useState('');
  const foto = useRef<HTMLInputElement>(null);
  const file = useRef<HTMLInputElement>(null);
  const video = useRef<VideoPronto | null>(null);

  // A prepared video left unsent is given up with the sheet.
  useEffect(
    () => () => {
      if (video.current) scartaVideo(video.current.percorso);
    },
    [],
  );

  const inviaTutti = async (lista: File[], comeScelto: 'foto' | 'file') => {
    impostaErrore('');
    try {
      for (const [i, f] of lista.entries()) {
        const dove = { cita: i === 0 ? p.cita : null, argomento: p.argomento };
        const unaFoto = comeScelto === 'foto' && comeFoto(f);
        if (!unaFoto && f.size > MASSIMO_ALLEGATO) {
          p.grande(f);
          continue;
        }
        imposta({ k: 'invio', testo: unaFoto ? testoInvio('foto') : testoInvio('file', f.name || 'file') });
        await (unaFoto ? inviaFile(p.chat, f, dove) : inviaComeFile(p.chat, f, dove));
      }
      p.inviato();
      p.chiudi();
    } catch (e) {
      impostaErrore(testoErrore(e));
      imposta({ k: 'scelta' });
    }
  };

  const scelti = (e: Event, come: 'foto' | 'file') => {
    const input = e.currentTarget as HTMLInputElement;
    const lista = [...(input.files ?? [])];
    input.value = '';
    if (lista.length) void inviaTutti(lista, come);
  };

  const scegliVideo = async () => {
    impostaErrore('');
    imposta({ k: 'prepara' });
    try {
      const r = await api.scegliVideo();
      const v = videoPronto(r);
      if (!v) {
        imposta({ k: 'scelta' });
        return;
      }
      video.current = v;
      imposta({ k: 'video', v });
    } catch (e) {
      impostaErrore(testoErrore(e));
      imposta({ k: 'scelta' });
    }
  };

  const mandaVideo = async (v: VideoPronto) => {
    imposta({ k: 'invio', testo: testoInvio('video') });
    // From here the bridge owns the bytes: sent or failed, they are gone.
    video.current = null;
    try {
      await inviaVideo(p.chat, v, didascalia.trim(), { cita: p.cita, argomento: p.argomento });
      p.inviato();
      p.chiudi();
    } catch (e) {
      impostaErrore(testoErrore(e));
      imposta({ k: 'scelta' });
    }
  };

  return (
    <Foglio titolo={t('Allega')} chiudi={p.chiudi} classe="foglio-allega">
      {fase.k === 'scelta' && (
        <>
          <div class="griglia-allega">
            <button type="button" onClick={() => foto.current?.click()}>
              <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d={ICONA_FOTO} /></svg>
              {t('Foto')}
            </button>
            <button type="button" onClick={scegliVideo}>
              <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d={ICONA_VIDEO} /></svg>
              {t('Video')}
            </button>
            <button type="button" onClick={() => file.current?.click()}>
              <svg class="icona" viewBox="0 0 24 24" aria-hidden="true"><path d={ICONA_FILE} /></svg>
              {t('File')}
            </button>
          </div>
          <input ref={foto} type="file" accept="image/*" multiple hidden data-scelta="foto" onChange={(e) => scelti(e, 'foto')} />
          <input ref={file} type="file" multiple hidden data-scelta="file" onChange={(e) => scelti(e, 'file')} />
          {errore && <p class="errore-riga" role="alert">{errore}</p>}
          <p class="nota">
            {t('Cifrati sul telefono prima di partire. Alle foto si tolgono posizione e dati del telefono; i video si comprimono sul telefono. Vocale: tieni premuto il microfono, oppure toccalo per registrare a mani libere.')}
          </p>
        </>
      )}
      {(fase.k === 'invio' || fase.k === 'prepara') && (
        <p class="in-corso" role="status">
          <span class="rotella piccola" />
          {fase.k === 'invio' ? fase.testo : t('Preparo il video…')}
        </p>
      )}
      {fase.k === 'video' && (
        <div class="invio-video">
          <video src={fase.v.percorso} poster={fase.v.anteprima ? `data:image/jpeg;base64,${fase.v.anteprima}` : undefined} controls playsInline />
          <p class="tenue">
            <Icona nome="camera" />
            {durataTesto(fase.v.durata)} · {megabyte(fase.v.byte)} {t('MB · H.264, compresso sul telefono')}
          </p>
          <input
            type="text"
            value={didascalia}
            placeholder={t('Aggiungi una didascalia')}
            maxLength={4096}
            onInput={(e) => impostaDidascalia((e.currentTarget as HTMLInputElement).value)}
          />
          <div class="azioni">
            <button type="button" class="primario" onClick={() => mandaVideo(fase.v)}>
              {t('Invia')}
            </button>
          </div>
        </div>
      )}
    </Foglio>
  );
}
