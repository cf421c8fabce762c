// Data packets between participants: checked, stamped with the true sender, and addressed.
import { DataPacket } from '@livekit/protocol';

// The client never sends more than 64 KiB in one message; a little room for the envelope.
export const MAX_PACCHETTO = 64 * 1024 + 1024;
const MAX_DESTINATARI = 64;

// What a client may send to others. Server-made kinds (speaker updates) are never relayed.
const CASI_INOLTRATI = new Set([
  'user',
  'encryptedPacket',
  'chatMessage',
  'rpcRequest',
  'rpcAck',
  'rpcResponse',
  'streamHeader',
  'streamChunk',
  'streamTrailer',
]);

// Returns { byte, destinatari } to send on, or null to drop. `destinatari` is a list of
// identities, or null for everyone else in the room.
export function preparaPacchetto(byte, mittente) {
  if (byte.length === 0 || byte.length > MAX_PACCHETTO) return null;
  let pacchetto;
  try {
    pacchetto = DataPacket.fromBinary(byte);
  } catch {
    return null;
  }
  const caso = pacchetto.value?.case;
  if (!CASI_INOLTRATI.has(caso)) return null;
  // The sender is who we admitted, whatever the packet claims.
  pacchetto.participantIdentity = mittente.identita;
  pacchetto.participantSid = mittente.sid;
  let destinatari = pacchetto.destinationIdentities;
  if (caso === 'user') {
    const utente = pacchetto.value.value;
    utente.participantIdentity = mittente.identita;
    utente.participantSid = mittente.sid;
    if (destinatari.length === 0) destinatari = utente.destinationIdentities;
  }
  if (destinatari.length > MAX_DESTINATARI) return null;
  return { byte: pacchetto.toBinary(), destinatari: destinatari.length > 0 ? [...destinatari] : null };
}
