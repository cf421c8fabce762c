// The full-window call screen: who and what, the status and quality, the video stage or the
// postcard of a voice call, the group view, the controls, and the video-request sheet.
import { useEffect, useState } from 'preact/hooks';
import { Track, type Participant } from 'livekit-client';
import { t } from '../lingua/lingua';
import { Foglio } from '../comuni/foglio';
import { Avatar, leggiFoto } from '../elenco/avatar';
import { lineaDebole, testoStato, timbro } from './regole_schermo';
import { condividiLink } from './condivisione';
import type { SessioneLiveKit } from './sessione';
import type { Chiamata, StratoChiamate } from './strato';
import { Barre, cameraDi, Video } from './tessere';
import { VistaGruppo } from './vista_gruppo';

export const ERRORI_CHIAVE = 20;

export interface PropsSchermo {
  chiamata: Chiamata;
  strato: StratoChiamate;
  sessione: SessioneLiveKit;
  rispostaRapida: (c: Chiamata) => void;
  ricordamelo: (c: Chiamata) => void;
  avviso: (testo: string) => void;     // the transient notice, drawn by the layer above
}

function Lucchetto() {
  return <svg class="icona lucchetto" viewBox="0 0 24 24" aria-hidden="true"><path d="M7 11V8a5 5 0 0 1 10 0v3M5 11h14v10H5z" /></svg>;
}

// An incoming call's contact photo behind the postcard.
function FotoFondo({ chi, versione }: { chi: string; versione: string }) {
  const [url, impostaUrl] = useState<string | null>(null);
  useEffect(() => void leggiFoto(chi, versione).then(impostaUrl), [chi, versione]);
  return url ? <div class="foto-fondo" style={{ backgroundImage: `url(${url})` }} /> : null;
}

function schermoDi(p: Participant): Track | undefined {
  const pub = p.getTrackPublication(Track.Source.ScreenShare);
  return pub?.track && pub.isEncrypted && !pub.isMuted ? pub.track : undefined;
}

export function SchermoChiamata({ chiamata: c, strato, sessione, rispostaRapida, ricordamelo, avviso }: PropsSchermo) {
  const [, ridisegna] = useState(0);
  const [barra, impostaBarra] = useState(true);
  const [condiviso, impostaCondiviso] = useState(false);
  useEffect(() => {
    const aggiorna = () => ridisegna((n) => n + 1);
    const via = [strato.ascolta(aggiorna), sessione.ascolta(aggiorna)];
    const ogni = setInterval(aggiorna, 1000);
    return () => {
      via.forEach((f) => f());
      clearInterval(ogni);
    };
  }, [strato, sessione]);
  const mostra = (testo: string) => avviso(t(testo));

  const room = sessione.room;
  const io = room?.localParticipant;
  const persone = sessione.partecipanti();
  const finita = c.fase === 'finita';
  const gruppo = c.gruppo && room !== undefined && c.fase !== 'arriva' && !finita;
  const mioSchermo = io ? `${io.identity}__schermo` : '';
  const tuttiRemoti = [...(room?.remoteParticipants.values() ?? [])];
  const sharer = gruppo
    ? tuttiRemoti.find((p) => p.identity === sessione.schermoScelto)
    : tuttiRemoti.find((p) => p.identity !== mioSchermo && schermoDi(p));
  const schermo = sharer ? schermoDi(sharer) : undefined;
  const camereRemote = gruppo ? [] : persone.filter((p) => cameraDi(p));
  const miaCamera = io ? cameraDi(io, true) : undefined;
  const microfonoSpento = io?.getTrackPublication(Track.Source.Microphone)
    ? io.isMicrophoneEnabled === false
    : !sessione.microfonoDesiderato;
  const modoVideo = c.fase !== 'arriva' && (gruppo || miaCamera !== undefined || camereRemote.length > 0 || schermo !== undefined);
  const specchio = sessione.fronte === 'user';
  const nomeDi = (p: Participant) =>
    p === io ? t('Tu') : sessione.nomi.get(p.identity) ?? (c.gruppo ? t('Partecipante') : c.nome);
  const stato = testoStato(c, sessione.ricollego, Date.now(), t);
  const chiAvatar = c.gruppo ? `g:${c.chat}` : c.chat || c.cid;
  const nomeSchermo = (sharer && sessione.nomi.get(sharer.identity.replace(/__schermo$/, ''))) || t('un partecipante');
  const chiaveInAggiornamento = sessione.erroriCifratura > ERRORI_CHIAVE;

  if (c.spettatore) {
    const chiTrasmette = persone.find((p) => p.identity.split('~')[0] === c.da) ?? persone[0];
    const video = chiTrasmette ? cameraDi(chiTrasmette) : undefined;
    return (
      <section class="schermo-chiamata spettatore" role="dialog" aria-label={c.nome} data-fase={c.fase}>
        {video && <Video traccia={video} classe="palco" />}
        <header class="testa-chiamata">
          <h1>{`🔴 ${t('IN DIRETTA')}${c.titolo ? ` · ${c.titolo}` : ''}`}</h1>
          <p class="stato-chiamata">
            <Lucchetto />
            {finita ? t(c.motivo || 'Diretta terminata') : `${t('Cifrata end-to-end')} · ${t('{0} spettatori', String(sessione.spettatori()))}`}
          </p>
        </header>
        {!video && !finita && (
          <div class="diretta-audio">
            <Avatar nome={c.titolo || t('Diretta')} chi={c.canale ?? c.cid} tipo="gruppo" />
            <p>{chiTrasmette ? t('Diretta audio') : room?.state === 'connected' ? t('In attesa di chi trasmette…') : t('Connessione cifrata…')}</p>
          </div>
        )}
        <div class="controlli-chiamata"><button class="chiudi-chiamata" onClick={() => void strato.riaggancia()}>{t('Esci')}</button></div>
      </section>
    );
  }

  const qualitaMia = io?.connectionQuality ?? 'unknown';
  const deboli = [
    ...(lineaDebole(qualitaMia) ? [t('La tua linea è debole')] : []),
    ...persone.filter((p) => lineaDebole(p.connectionQuality)).map((p) => t('Linea debole per {0}', nomeDi(p))),
  ];
  const rigaStato = (
    <p class="stato-chiamata" data-stato={c.fase}>
      {modoVideo && <Lucchetto />}
      <span class="testo-stato">{stato}</span>
      {c.fase === 'in_corso' && (
        <span class="qualita">
          <Barre qualita={qualitaMia} nome={t('Tu')} />
          {!c.gruppo && persone[0] && <Barre qualita={persone[0].connectionQuality} nome={nomeDi(persone[0])} />}
        </span>
      )}
    </p>
  );
  const righeExtra = (
    <>
      {c.fase === 'in_corso' && deboli.length > 0 && <p class="linea-debole" role="status">{deboli.join(' · ')}</p>}
      {c.diretta && <p class="spettatori">{t('{0} spettatori', String(sessione.spettatori()))}</p>}
      {c.link && c.url && !finita && (gruppo || !modoVideo) && (
        <button class="chip condividi-link" onClick={async () => {
          await condividiLink(c.url!);
          impostaCondiviso(true);
        }}>{condiviso ? t('Link condiviso') : t('Condividi il link della chiamata')}</button>
      )}
    </>
  );

  const camera = async () => {
    try {
      await sessione.camera(!sessione.cameraAccesa);
    } catch {
      mostra('Fotocamera non disponibile: controlla il permesso');
    }
  };

  const controlli = c.fase === 'arriva' ? (
    <div class="controlli-chiamata arrivo">
      {!c.link && (
        <div class="rapidi">
          <button onClick={() => rispostaRapida(c)}>{t('Messaggio')}</button>
          <button onClick={() => ricordamelo(c)}>{t('Ricordamelo')}</button>
        </div>
      )}
      <button class="rifiuta" onClick={() => void strato.rifiuta()}>{t('Rifiuta')}</button>
      {c.video && <button class="solo-audio" onClick={() => void strato.rispondi(false)}>{t('Solo audio')}</button>}
      <button class="rispondi" onClick={() => void strato.rispondi()}>{t('Rispondi')}</button>
    </div>
  ) : finita ? null : (
    <div class={`controlli-chiamata ${modoVideo ? 'barra' : 'griglia'} ${modoVideo && !barra ? 'nascosti' : ''}`} onClick={(e) => e.stopPropagation()}>
      <button class={microfonoSpento ? 'spento' : ''} aria-pressed={!microfonoSpento} onClick={() => void sessione.microfono(microfonoSpento)}>
        {microfonoSpento ? t('Muto') : t('Microfono')}
      </button>
      <button class={miaCamera ? 'acceso' : ''} aria-pressed={miaCamera !== undefined} onClick={() => void camera()}>{t('Video')}</button>
      {miaCamera && <button onClick={() => void sessione.giraCamera()}>{t('Gira')}</button>}
      {c.fase === 'in_corso' && (
        <button class={sessione.condivideSchermo ? 'acceso' : ''} aria-pressed={sessione.condivideSchermo} onClick={() => void sessione.condividiSchermo(!sessione.condivideSchermo)}>
          {t('Schermo')}
        </button>
      )}
      <button class="chiudi-chiamata" aria-label={t('Riaggancia')} onClick={() => void strato.riaggancia()}>{t('Chiudi')}</button>
    </div>
  );

  const richiesta = sessione.richiestaEntrante && sessione.collegata();
  return (
    <section class={`schermo-chiamata ${modoVideo ? 'modo-video' : 'modo-voce'}`} role="dialog" aria-label={c.nome} data-fase={c.fase} data-cid={c.cid}>
      <div class="fondo-chiamata" onClick={() => modoVideo && impostaBarra(!barra)}>
        {modoVideo && !gruppo && (schermo ? (
          <div class="palco">
            <Video traccia={schermo} />
            <span class="etichetta-schermo">{t('Schermo di')} {nomeSchermo}</span>
          </div>
        ) : camereRemote.length > 0 ? (
          <div class={`palco tessere-${Math.min(camereRemote.length, 4)}`}>
            {camereRemote.slice(0, 4).map((p) => (
              <div class="tessera" key={p.identity} data-identita={p.identity}>
                <Video traccia={cameraDi(p)!} />
                <span class="etichetta-tessera">{nomeDi(p)}{p.isMicrophoneEnabled ? '' : t(' · muto')}</span>
              </div>
            ))}
          </div>
        ) : (
          <div class="palco vuoto"><Avatar nome={c.nome} chi={chiAvatar} versione={c.foto} tipo={c.gruppo ? 'gruppo' : 'diretta'} /></div>
        ))}
        {modoVideo && gruppo && schermo && (
          <div class="palco">
            <Video traccia={schermo} />
            <span class="etichetta-schermo">{t('Schermo di')} {nomeSchermo}</span>
          </div>
        )}
        {modoVideo && miaCamera && !gruppo && <Video traccia={miaCamera} specchio={specchio} classe="riquadro-mio" />}
        {!modoVideo && c.fase === 'arriva' && c.foto && <FotoFondo chi={chiAvatar} versione={c.foto} />}
      </div>
      {modoVideo ? (
        <header class="testa-chiamata">
          <h1>{c.nome}</h1>
          {rigaStato}
          {righeExtra}
        </header>
      ) : (
        <header class="cartolina-chiamata">
          <p class="cifrata">
            <Lucchetto />
            {c.fase === 'arriva' ? (c.video ? t('Chiamata video cifrata') : t('Chiamata vocale cifrata')) : t('Cifrata end-to-end')}
            {chiaveInAggiornamento && t(' · chiave in aggiornamento')}
          </p>
          <div class={`cartolina ${c.fase === 'arriva' ? 'grande' : 'piccola'}`}>
            <Avatar nome={c.nome} chi={chiAvatar} versione={c.foto} tipo={c.gruppo ? 'gruppo' : 'diretta'} />
            <span class="francobollo"><b>ORVENA</b><span>{c.video ? 'VIDEO' : 'VOCE'}</span></span>
            {c.fase === 'arriva' && <span class="timbro">{timbro(new Date())}</span>}
          </div>
          <h1>{c.nome}</h1>
          {rigaStato}
          {righeExtra}
        </header>
      )}
      {gruppo && room && (
        <VistaGruppo
          room={room}
          persone={persone}
          nome={nomeDi}
          specchio={specchio}
          schermoCondiviso={schermo !== undefined}
          desidera={(d) => sessione.desidera(d)}
        />
      )}
      {sessione.condivideSchermo && <p class="avviso-chiamata">{t('Stai condividendo lo schermo (cifrato). Tocca «Schermo» per interrompere.')}</p>}
      {controlli}
      {richiesta && (
        <Foglio titolo={t('{0} vuole passare al video', c.nome)} chiudi={() => void sessione.rispondiVideo(false)}>
          <h2>{t('{0} vuole passare al video', c.nome)}</h2>
          <div class="azioni">
            <button onClick={() => void sessione.rispondiVideo(false)}>{t('Rifiuta')}</button>
            <button class="pieno" onClick={() => void sessione.rispondiVideo(true)}>{t('Accetta')}</button>
          </div>
        </Foglio>
      )}
    </section>
  );
}
