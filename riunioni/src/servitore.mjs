// HTTP and websocket front door: the signalling path `/rtc` that the LiveKit client opens,
// the token check it asks for when an upgrade fails, and (when switched on) the test API.
import { STATUS_CODES, createServer } from 'node:http';
import { WebSocketServer } from 'ws';
import { GettoneRifiutato } from './gettone.mjs';
import { gestisciProva } from './prova.mjs';
import { Connessione, MAX_MESSAGGIO } from './segnalazione.mjs';
import { entra, riprendi } from './sessione.mjs';

const MAX_CONNESSIONI = 1000;

class Pieno extends Error {
  stato = 503;
}
const MAX_URL = 8192;

function rispondiTesto(res, stato, testo) {
  res.writeHead(stato, { 'content-type': 'text/plain; charset=utf-8', 'access-control-allow-origin': '*', 'cache-control': 'no-store' });
  res.end(testo);
}

function rifiutaUpgrade(socket, stato, testo) {
  if (socket.destroyed) return;
  const corpo = Buffer.from(testo);
  socket.end(
    `HTTP/1.1 ${stato} ${STATUS_CODES[stato]}\r\n` +
      `Content-Type: text/plain; charset=utf-8\r\nContent-Length: ${corpo.length}\r\nConnection: close\r\n\r\n${testo}`,
  );
}

export function creaServitore({ verifica, stanze, opzioniMedia, prova, attesaRipresaMs, registro }) {
  const contesto = { opzioniMedia, attesaRipresaMs, registro };
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGGIO, perMessageDeflate: false });
  let connessioni = 0;

  // The checks of a join, shared by the upgrade and by `/rtc/validate`.
  async function ammetti(url) {
    const gettone = await verifica(url.searchParams.get('access_token') ?? '');
    const riprende = url.searchParams.get('reconnect') === '1';
    if (!riprende) {
      const stanza = stanze.trova(gettone.stanza);
      if (!stanza && stanze.pieno) throw new Pieno('server pieno');
      if (stanza?.piena && !stanza.partecipanti.has(gettone.identita)) throw new Pieno('stanza piena');
    }
    return { gettone, riprende };
  }

  const server = createServer(async (req, res) => {
    try {
      if ((req.url ?? '').length > MAX_URL) return rispondiTesto(res, 414, 'indirizzo troppo lungo');
      const url = new URL(req.url, 'http://riunioni');
      if (prova && url.pathname.startsWith('/prova/')) return await gestisciProva(req, res, url, stanze);
      if (req.method !== 'GET' && req.method !== 'HEAD') return rispondiTesto(res, 405, 'metodo non permesso');
      // Only the two-connection signalling path is offered: a 404 here sends the client to it.
      if (url.pathname === '/rtc/v1/validate') return rispondiTesto(res, 404, 'percorso v1 non offerto');
      if (url.pathname === '/rtc/validate') {
        await ammetti(url);
        return rispondiTesto(res, 200, 'success');
      }
      if (url.pathname === '/') return rispondiTesto(res, 200, 'OK');
      return rispondiTesto(res, 404, 'non trovato');
    } catch (e) {
      if (e instanceof GettoneRifiutato || e instanceof Pieno) return rispondiTesto(res, e.stato, e.message);
      registro('errore', { http: e.message });
      if (!res.headersSent) rispondiTesto(res, 500, 'errore interno');
    }
  });

  server.on('upgrade', async (req, socket, testa) => {
    socket.on('error', () => {});
    let url;
    try {
      if ((req.url ?? '').length > MAX_URL) return rifiutaUpgrade(socket, 404, 'indirizzo troppo lungo');
      url = new URL(req.url, 'http://riunioni');
    } catch {
      return rifiutaUpgrade(socket, 404, 'indirizzo non valido');
    }
    if (url.pathname !== '/rtc' && url.pathname !== '/rtc/') return rifiutaUpgrade(socket, 404, 'non trovato');
    if (connessioni >= MAX_CONNESSIONI) return rifiutaUpgrade(socket, 503, 'troppe connessioni');
    let ammesso;
    try {
      ammesso = await ammetti(url);
    } catch (e) {
      if (e instanceof GettoneRifiutato || e instanceof Pieno) return rifiutaUpgrade(socket, e.stato, e.message);
      registro('errore', { upgrade: e.message });
      return rifiutaUpgrade(socket, 503, 'errore interno');
    }
    if (socket.destroyed) return;
    wss.handleUpgrade(req, socket, testa, (ws) => {
      connessioni++;
      ws.once('close', () => connessioni--);
      const connessione = new Connessione(ws);
      const { gettone, riprende } = ammesso;
      try {
        if (riprende) {
          riprendi({ connessione, gettone, parametri: url.searchParams, stanza: stanze.trova(gettone.stanza) }, contesto);
          return;
        }
        const stanza = stanze.perEntrare(gettone.stanza);
        if (!stanza) return connessione.chiudi('stanza piena');
        entra({ connessione, gettone, parametri: url.searchParams, stanza }, contesto);
      } catch (e) {
        registro('errore', { ingresso: e.message });
        connessione.termina('errore interno');
      }
    });
  });

  return {
    server,
    chiudi: async () => {
      stanze.chiudiTutte();
      for (const ws of wss.clients) ws.terminate();
      await new Promise((ok) => server.close(ok));
    },
  };
}
