// The test page: real livekit-client rooms with end-to-end encryption, driven by the tests
// through `window.prova`. Several rooms may live in one page, each under a name.
import { ConnectionErrorReason, DisconnectReason, ExternalE2EEKeyProvider, Room, RoomEvent, Track, VideoPresets } from 'livekit-client';

const stanze = new Map();

function registra(voce, evento, dati = {}) {
  voce.eventi.push({ evento, ...dati, t: Date.now() });
}

async function entra({ nome, url, gettone, chiave, audio = false, video = false, simulcast = false, autoIscrizione = true }) {
  const fornitore = new ExternalE2EEKeyProvider();
  await fornitore.setKey(chiave);
  const lavoratore = new Worker('/e2ee-worker.js', { type: 'module' });
  // `e2ee`, not `encryption`: with `encryption` livekit-client encrypts the whole user packet,
  // its destinations too, and a server can only hand it to everyone. Media is end-to-end
  // encrypted either way.
  const room = new Room({ adaptiveStream: true, dynacast: true, e2ee: { keyProvider: fornitore, worker: lavoratore } });
  const voce = { room, eventi: [], dati: [], errori: 0 };
  stanze.set(nome, voce);
  room
    .on(RoomEvent.ParticipantConnected, (p) => registra(voce, 'entrato', { identita: p.identity }))
    .on(RoomEvent.ParticipantDisconnected, (p, motivo) =>
      registra(voce, 'uscito', { identita: p.identity, motivo: DisconnectReason[motivo] ?? String(motivo) }),
    )
    .on(RoomEvent.Disconnected, (motivo) => registra(voce, 'scollegato', { motivo: DisconnectReason[motivo] ?? String(motivo) }))
    .on(RoomEvent.SignalReconnecting, () => registra(voce, 'segnale-ricollego'))
    .on(RoomEvent.Reconnecting, () => registra(voce, 'ricollego'))
    .on(RoomEvent.Reconnected, () => registra(voce, 'ricollegato'))
    .on(RoomEvent.TrackSubscribed, (track, pub, p) => {
      registra(voce, 'iscritto', { identita: p.identity, tipo: track.kind, cifrata: pub.isEncrypted });
      const el = track.attach();
      el.dataset.identita = p.identity;
      if (track.kind === 'video') Object.assign(el.style, { width: '160px', height: '120px' });
      document.body.append(el);
    })
    .on(RoomEvent.TrackUnsubscribed, (track, pub, p) => {
      registra(voce, 'disiscritto', { identita: p.identity, tipo: track.kind });
      track.detach().forEach((el) => el.remove());
    })
    .on(RoomEvent.ParticipantAttributesChanged, (cambiati, p) =>
      registra(voce, 'attributi', { identita: p.identity, attributi: { ...cambiati } }),
    )
    .on(RoomEvent.TrackMuted, (pub, p) => registra(voce, 'muto', { identita: p.identity, tipo: pub.kind }))
    .on(RoomEvent.TrackUnmuted, (pub, p) => registra(voce, 'non-muto', { identita: p.identity, tipo: pub.kind }))
    .on(RoomEvent.ActiveSpeakersChanged, (ps) => registra(voce, 'parlanti', { identita: ps.map((p) => p.identity) }))
    .on(RoomEvent.EncryptionError, () => voce.errori++)
    .on(RoomEvent.DataReceived, (byte, p, tipo, topic) =>
      voce.dati.push({ da: p?.identity ?? null, topic, testo: new TextDecoder().decode(byte) }),
    );
  await room.setE2EEEnabled(true);
  await room.connect(url, gettone, { autoSubscribe: autoIscrizione });
  if (audio) await room.localParticipant.setMicrophoneEnabled(true);
  if (video)
    await room.localParticipant.setCameraEnabled(
      true,
      { resolution: (simulcast ? VideoPresets.h720 : VideoPresets.h360).resolution },
      { videoCodec: 'vp8', simulcast, videoSimulcastLayers: [VideoPresets.h180, VideoPresets.h360] },
    );
  return room.localParticipant.sid;
}

const voce = (nome) => {
  const v = stanze.get(nome);
  if (!v) throw new Error(`nessuna stanza ${nome}`);
  return v;
};

// Decoding seen from WebRTC: audio samples that were not concealment, decoded VP8 frames.
async function ricezione(nome) {
  const { room } = voce(nome);
  const r = { audio: { campioni: 0, nascosti: 0, pacchetti: 0 }, video: { decodificati: 0, pacchetti: 0, codec: '' } };
  for (const p of room.remoteParticipants.values()) {
    for (const pub of p.trackPublications.values()) {
      const receiver = pub.track?.receiver;
      if (!receiver) continue;
      const stats = await receiver.getStats();
      const codec = {};
      stats.forEach((s) => {
        if (s.type === 'codec') codec[s.id] = s.mimeType;
      });
      stats.forEach((s) => {
        if (s.type !== 'inbound-rtp') return;
        if (s.kind === 'audio') {
          r.audio.campioni += s.totalSamplesReceived ?? 0;
          r.audio.nascosti += s.concealedSamples ?? 0;
          r.audio.pacchetti += s.packetsReceived ?? 0;
        } else {
          r.video.decodificati += s.framesDecoded ?? 0;
          r.video.pacchetti += s.packetsReceived ?? 0;
          r.video.codec = codec[s.codecId] ?? r.video.codec;
        }
      });
    }
  }
  r.errori = voce(nome).errori;
  return r;
}

window.prova = {
  entra,
  ricezione,
  eventi: (nome) => voce(nome).eventi,
  dati: (nome) => voce(nome).dati,
  stato: (nome) => voce(nome).room.state,
  partecipanti: (nome) => [...voce(nome).room.remoteParticipants.values()].map((p) => p.identity),
  tracce: (nome, identita) => [...(voce(nome).room.getParticipantByIdentity(identita)?.trackPublications.values() ?? [])].map((p) => p.kind).sort(),
  attributi: (nome, identita) => ({ ...(voce(nome).room.getParticipantByIdentity(identita)?.attributes ?? {}) }),
  invia: (nome, testo, { a, topic = 'oc-segnali' } = {}) =>
    voce(nome).room.localParticipant.publishData(new TextEncoder().encode(testo), { reliable: true, topic, destinationIdentities: a }),
  impostaAttributi: (nome, attributi) => voce(nome).room.localParticipant.setAttributes(attributi),
  microfono: (nome, acceso) => voce(nome).room.localParticipant.setMicrophoneEnabled(acceso),
  iscrivi: (nome, identita, si) => {
    for (const pub of voce(nome).room.getParticipantByIdentity(identita)?.trackPublications.values() ?? []) pub.setSubscribed(si);
  },
  ritiraVideo: async (nome) => {
    const lp = voce(nome).room.localParticipant;
    const pub = lp.getTrackPublication(Track.Source.Camera);
    if (pub?.track) await lp.unpublishTrack(pub.track);
  },
  // A connection that must fail: the error's reason, as the client names it.
  entraSenzaSuccesso: async (url, gettone) => {
    const room = new Room();
    try {
      await room.connect(url, gettone);
      await room.disconnect();
      return 'entrato';
    } catch (e) {
      return { nome: e.name, motivo: ConnectionErrorReason[e.reason] ?? String(e.reason), stato: e.status ?? null };
    }
  },
  esci: async (nome) => {
    await voce(nome).room.disconnect();
  },
};
document.title = 'pronta';
