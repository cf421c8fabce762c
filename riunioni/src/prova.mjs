// Test control, only when the server was started with --prova: remove a participant (it gets
// the reason) or drop its websocket (it may resume).
import { DisconnectReason } from '@livekit/protocol';
import { RE_IDENTITA, RE_STANZA } from './identificativi.mjs';

const MAX_CORPO = 4096;

function json(res, stato, oggetto) {
  res.writeHead(stato, { 'content-type': 'application/json' });
  res.end(JSON.stringify(oggetto));
}

async function leggiCorpo(req) {
  let dimensione = 0;
  const parti = [];
  for await (const parte of req) {
    dimensione += parte.length;
    if (dimensione > MAX_CORPO) return null;
    parti.push(parte);
  }
  try {
    return JSON.parse(Buffer.concat(parti).toString('utf8'));
  } catch {
    return null;
  }
}

export async function gestisciProva(req, res, url, stanze) {
  if (req.method !== 'POST') return json(res, 405, { errore: 'metodo non permesso' });
  const corpo = await leggiCorpo(req);
  const { stanza: nome, identita } = corpo ?? {};
  if (typeof nome !== 'string' || !RE_STANZA.test(nome) || typeof identita !== 'string' || !RE_IDENTITA.test(identita))
    return json(res, 400, { errore: 'stanza o identità non valida' });
  const stanza = stanze.trova(nome);
  const p = stanza?.partecipanti.get(identita);
  if (!p) return json(res, 404, { errore: 'partecipante non trovato' });
  if (url.pathname === '/prova/rimuovi') {
    stanza.esce(p, DisconnectReason.PARTICIPANT_REMOVED, { avvisa: true });
    return json(res, 200, { ok: true });
  }
  if (url.pathname === '/prova/scollega') {
    const aperta = p.connessione?.aperta === true;
    p.connessione?.termina('scollegato per prova');
    return json(res, 200, { ok: aperta });
  }
  return json(res, 404, { errore: 'non trovato' });
}
