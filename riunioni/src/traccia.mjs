// A track a participant announced with addTrack. It is published to the others once its
// media arrives on the publisher connection.
import { Encryption_Type, SimulcastCodecInfo, TrackInfo, TrackSource, TrackType, VideoLayer } from '@livekit/protocol';
import { nuovoSid } from './identificativi.mjs';
import { Inoltro } from './inoltro.mjs';

const MAX_TESTO = 256;
const MAX_LIVELLI = 4;

export class RichiestaNonValida extends Error {}

const testo = (x, nome) => {
  if (typeof x !== 'string' || x.length > MAX_TESTO) throw new RichiestaNonValida(nome);
  return x;
};

export class Traccia {
  sid = nuovoSid('TR_');
  mid = '';
  iscritta = false;

  // From the client's AddTrackRequest, checked field by field.
  constructor(richiesta, proprietario, suLivello) {
    const cid = testo(richiesta.cid, 'cid');
    if (cid.length === 0) throw new RichiestaNonValida('cid');
    if (richiesta.type !== TrackType.AUDIO && richiesta.type !== TrackType.VIDEO) throw new RichiestaNonValida('tipo');
    if (!(richiesta.source in TrackSource)) throw new RichiestaNonValida('sorgente');
    if (!(richiesta.encryption in Encryption_Type)) throw new RichiestaNonValida('cifratura');
    if (richiesta.layers.length > MAX_LIVELLI) throw new RichiestaNonValida('livelli');
    this.cid = cid;
    this.proprietario = proprietario;
    this.tipo = richiesta.type === TrackType.AUDIO ? 'audio' : 'video';
    const mimeType = this.tipo === 'audio' ? 'audio/opus' : 'video/VP8';
    const livelli = richiesta.layers.map(
      (l) => new VideoLayer({ quality: l.quality, width: l.width, height: l.height, bitrate: l.bitrate }),
    );
    this.info = new TrackInfo({
      sid: this.sid,
      type: richiesta.type,
      name: testo(richiesta.name, 'nome'),
      muted: richiesta.muted === true,
      width: richiesta.width >>> 0,
      height: richiesta.height >>> 0,
      simulcast: livelli.length > 1,
      disableDtx: richiesta.disableDtx === true,
      source: richiesta.source,
      layers: livelli,
      mimeType,
      stereo: richiesta.stereo === true,
      disableRed: true,
      // Copied through: subscribers learn from it that the frames are end-to-end encrypted.
      encryption: richiesta.encryption,
      stream: testo(richiesta.stream, 'flusso'),
      audioFeatures: richiesta.audioFeatures.slice(0, 8),
      codecs: this.tipo === 'video' ? [new SimulcastCodecInfo({ mimeType, cid, layers: livelli })] : [],
    });
    this.inoltro = new Inoltro({ tipo: this.tipo, suLivello });
  }
}
