// The signalling session of one participant: joins it to its room (or resumes it after a
// dropped websocket), and carries out its requests.
import {
  ClientConfigSetting,
  ClientConfiguration,
  Codec,
  DisconnectReason,
  JoinResponse,
  LeaveRequest,
  LeaveRequest_Action,
  ReconnectReason,
  ReconnectResponse,
  ServerInfo,
  ServerInfo_Edition,
  SessionDescription,
  SubscribedCodec,
  SubscribedQuality,
  SubscribedQualityUpdate,
  VideoQuality,
} from '@livekit/protocol';
import { RE_SID_PARTECIPANTE } from './identificativi.mjs';
import { TrasportiMedia } from './media.mjs';
import { Partecipante } from './partecipante.mjs';
import { richiesta } from './richieste.mjs';
import { ATTESA_PING_S, INTERVALLO_PING_S } from './segnalazione.mjs';

export const VERSIONE = '1.0.0';
// Below the protocol levels that bring negotiated data channels and stopped transceivers,
// which this server does not offer.
const PROTOCOLLO = 16;
const ATTESA_LIVELLI_MS = 1000;

const infoServer = () =>
  new ServerInfo({ edition: ServerInfo_Edition.Standard, version: VERSIONE, protocol: PROTOCOLLO, region: 'locale', nodeId: 'riunioni' });

const configurazioneClient = () => new ClientConfiguration({ resumeConnection: ClientConfigSetting.ENABLED });

// A new participant: `gettone` is the checked token, `parametri` the connection's query.
// `contesto`: { opzioniMedia, attesaRipresaMs, registro }.
export function entra({ connessione, gettone, parametri, stanza }, contesto) {
  const { registro } = contesto;
  const p = new Partecipante({
    identita: gettone.identita,
    nome: gettone.nome,
    permessi: gettone.permessi,
    autoIscrizione: parametri.get('auto_subscribe') !== '0',
  });
  stanza.entra(p);
  p.media = creaMedia(p, stanza, contesto);
  collega(p, connessione, stanza, contesto);
  p.invia(
    'join',
    new JoinResponse({
      room: stanza.info(),
      participant: p.info(),
      otherParticipants: stanza.altri(p).map((x) => x.info()),
      serverVersion: VERSIONE,
      serverInfo: infoServer(),
      serverRegion: 'locale',
      subscriberPrimary: true,
      clientConfiguration: configurazioneClient(),
      pingInterval: INTERVALLO_PING_S,
      pingTimeout: ATTESA_PING_S,
      enabledPublishCodecs: [new Codec({ mime: 'audio/opus' }), new Codec({ mime: 'video/VP8' })],
    }),
  );
  stanza.annuncia(p);
  if (p.autoIscrizione) for (const altro of stanza.altri(p)) for (const t of altro.tracce.values()) stanza.iscrivi(p, t);
  p.media.negoziaAbbonato().catch((e) => registro('errore', { sid: p.sid, offerta: e.message }));
  return p;
}

// A client back after its websocket dropped: same participant, same peer connections.
export function riprendi({ connessione, gettone, parametri, stanza }, contesto) {
  const { registro } = contesto;
  const sid = parametri.get('sid') ?? '';
  const p = RE_SID_PARTECIPANTE.test(sid) ? stanza?.perSid(sid) : null;
  if (!p || p.identita !== gettone.identita) {
    // Unknown here: the client starts over with a full join.
    connessione.invia('leave', new LeaveRequest({ reason: DisconnectReason.STATE_MISMATCH, action: LeaveRequest_Action.RECONNECT }));
    connessione.chiudi('ripresa sconosciuta');
    return null;
  }
  clearTimeout(p.timerRipresa);
  p.timerRipresa = undefined;
  const vecchia = p.connessione;
  p.connessione = null;
  vecchia?.collega({ suRichiesta: () => {}, suChiusa: () => {} });
  vecchia?.chiudi('sostituita');
  collega(p, connessione, stanza, contesto);
  connessione.invia('reconnect', new ReconnectResponse({ clientConfiguration: configurazioneClient(), serverInfo: infoServer() }));
  const persi = p.svuotaCoda();
  const motivo = Number(parametri.get('reconnect_reason') ?? 0);
  p.media.riprendiNegoziazione({ riavviaIce: motivo === ReconnectReason.RR_SUBSCRIBER_FAILED || !p.media.connessoAbbonato });
  registro('ripresa', { stanza: stanza.nome, sid: p.sid, persi });
  return p;
}

function collega(p, connessione, stanza, { attesaRipresaMs, registro }) {
  p.connessione = connessione;
  connessione.collega({
    suRichiesta: (caso, valore) => richiesta(p, stanza, caso, valore, registro),
    suChiusa: (motivo) => {
      if (p.connessione !== connessione) return;
      p.connessione = null;
      if (p.uscito) return;
      // Not a leave: the client may come back and resume within the grace period.
      registro('sospeso', { stanza: stanza.nome, sid: p.sid, motivo });
      p.timerRipresa = setTimeout(() => stanza.esce(p, DisconnectReason.SIGNAL_CLOSE), attesaRipresaMs);
      p.timerRipresa.unref?.();
    },
  });
}

function creaMedia(p, stanza, { opzioniMedia, registro }) {
  return new TrasportiMedia(opzioniMedia, {
    puoOffrire: () => p.connessione?.aperta === true,
    offertaAbbonato: (sdp, id, midToTrackId) => p.invia('offer', new SessionDescription({ type: 'offer', sdp, id, midToTrackId })),
    tracciaPubblicata: ({ cid, mid, track, receiver }) => {
      if (p.uscito) return;
      let traccia = p.inAttesa.get(cid);
      if (!traccia) {
        // A browser may label the track differently: take the only waiting one of that kind.
        const stessoTipo = [...p.inAttesa.values()].filter((t) => t.tipo === track.kind);
        if (stessoTipo.length !== 1) return;
        traccia = stessoTipo[0];
      }
      p.inAttesa.delete(traccia.cid);
      traccia.mid = mid;
      traccia.info.mid = mid;
      traccia.inoltro.collegaSorgente(track, receiver);
      stanza.pubblica(p, traccia);
      // Only the lowest simulcast layer is forwarded: the publisher may stop encoding the others.
      // The client knows the publication only once its negotiation is over, hence the wait.
      if (traccia.info.simulcast) {
        setTimeout(() => {
          if (p.tracce.get(traccia.sid) === traccia) p.invia('subscribedQualityUpdate', soloLivelloBasso(traccia.sid));
        }, ATTESA_LIVELLI_MS).unref?.();
      }
    },
    dati: (tipo, byte) => {
      if (!p.uscito) stanza.instradaDati(p, tipo, byte);
    },
    stato: (quale, stato) => {
      registro('trasporto', { sid: p.sid, quale, stato });
      if (stato === 'connected' && !p.uscito) stanza.attivo(p);
    },
  });
}

function soloLivelloBasso(trackSid) {
  const qualita = [VideoQuality.LOW, VideoQuality.MEDIUM, VideoQuality.HIGH].map(
    (quality) => new SubscribedQuality({ quality, enabled: quality === VideoQuality.LOW }),
  );
  return new SubscribedQualityUpdate({
    trackSid,
    subscribedQualities: qualita,
    subscribedCodecs: [new SubscribedCodec({ codec: 'vp8', qualities: qualita })],
  });
}
