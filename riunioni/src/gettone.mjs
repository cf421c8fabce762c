// Admission: a LiveKit access token (HS256 JWT) signed with the shared API secret.
import { errors, jwtVerify } from 'jose';
import { RE_IDENTITA, RE_STANZA, eSpettatore } from './identificativi.mjs';

export const MAX_GETTONE = 4096;
const MAX_NOME = 128;

export class GettoneRifiutato extends Error {
  constructor(messaggio, stato = 401) {
    super(messaggio);
    this.stato = stato;
  }
}

// Grants are opt-in: publishing and data need an explicit true; subscribing is on unless refused.
function permessi(video, identita) {
  const spettatore = eSpettatore(identita);
  return {
    canSubscribe: video.canSubscribe !== false,
    canPublish: video.canPublish === true && !spettatore,
    canPublishData: video.canPublishData === true,
    canUpdateMetadata: video.canUpdateOwnMetadata !== false,
  };
}

export function creaVerificatore({ chiave, segreto, tolleranza = 5 }) {
  const segretoByte = new TextEncoder().encode(segreto);
  return async function verifica(testo) {
    if (typeof testo !== 'string' || testo.length === 0) throw new GettoneRifiutato('gettone mancante');
    if (testo.length > MAX_GETTONE) throw new GettoneRifiutato('gettone troppo lungo');
    let payload;
    try {
      ({ payload } = await jwtVerify(testo, segretoByte, {
        algorithms: ['HS256'],
        issuer: chiave,
        requiredClaims: ['exp', 'sub'],
        clockTolerance: tolleranza,
      }));
    } catch (e) {
      if (e instanceof errors.JWTExpired) throw new GettoneRifiutato('gettone scaduto');
      if (e instanceof errors.JWTClaimValidationFailed) throw new GettoneRifiutato(`gettone non valido: ${e.claim}`);
      throw new GettoneRifiutato('gettone non valido');
    }
    const identita = payload.sub;
    if (typeof identita !== 'string' || !RE_IDENTITA.test(identita)) throw new GettoneRifiutato('identità non valida');
    const video = payload.video;
    if (video === null || typeof video !== 'object' || Array.isArray(video)) throw new GettoneRifiutato('permessi mancanti');
    if (video.roomJoin !== true) throw new GettoneRifiutato('ingresso non permesso', 403);
    if (typeof video.room !== 'string' || !RE_STANZA.test(video.room)) throw new GettoneRifiutato('stanza non valida', 403);
    let nome = '';
    if (payload.name !== undefined) {
      if (typeof payload.name !== 'string' || payload.name.length > MAX_NOME) throw new GettoneRifiutato('nome non valido');
      nome = payload.name;
    }
    return { identita, nome, stanza: video.room, permessi: permessi(video, identita), scadenza: payload.exp };
  };
}
