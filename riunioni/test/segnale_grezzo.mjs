// A bare signalling client for protocol tests: the websocket and the protobuf messages,
// without any WebRTC behind them.
import { SignalRequest, SignalResponse } from '@livekit/protocol';
import WebSocket from 'ws';

export function apriSegnale(url, gettone, parametri = {}) {
  const q = new URLSearchParams({ access_token: gettone, auto_subscribe: '1', ...parametri });
  const ws = new WebSocket(`${url}/rtc?${q}`);
  const ricevuti = [];
  const attese = [];
  let chiusura = null;
  const controlla = () => {
    for (const a of [...attese]) {
      const i = ricevuti.findIndex((m) => m.message.case === a.caso && a.filtro(m.message.value));
      if (i >= 0) {
        attese.splice(attese.indexOf(a), 1);
        clearTimeout(a.timer);
        a.ok(ricevuti.splice(i, 1)[0].message.value);
      } else if (chiusura && a.caso !== '__chiusura') {
        attese.splice(attese.indexOf(a), 1);
        clearTimeout(a.timer);
        a.ko(new Error(`chiuso (${chiusura.codice}) in attesa di ${a.caso}`));
      }
    }
  };
  ws.on('message', (dati) => {
    ricevuti.push(SignalResponse.fromBinary(dati));
    controlla();
  });
  const chiuso = new Promise((ok) =>
    ws.on('close', (codice, motivo) => {
      chiusura = { codice, motivo: motivo.toString() };
      ok(chiusura);
      controlla();
    }),
  );
  const aperto = new Promise((ok, ko) => {
    ws.once('open', ok);
    ws.once('unexpected-response', (req, res) => ko(Object.assign(new Error(`risposta ${res.statusCode}`), { stato: res.statusCode })));
    ws.once('error', ko);
  });
  return {
    ws,
    aperto,
    chiuso,
    // The next message of that kind (and matching `filtro`), within `entro` ms.
    attendi(caso, filtro = () => true, entro = 5000) {
      return new Promise((ok, ko) => {
        const a = { caso, filtro, ok, ko };
        a.timer = setTimeout(() => {
          attese.splice(attese.indexOf(a), 1);
          ko(new Error(`nessun ${caso} entro ${entro} ms`));
        }, entro);
        attese.push(a);
        controlla();
      });
    },
    // Messages of that kind received so far and not yet taken.
    presenti: (caso) => ricevuti.filter((m) => m.message.case === caso).map((m) => m.message.value),
    invia(caso, valore) {
      ws.send(new SignalRequest({ message: { case: caso, value: valore } }).toBinary());
    },
    chiudi() {
      ws.terminate();
    },
  };
}
