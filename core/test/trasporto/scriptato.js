// The synchronous stand-in for the host's request function, for the WebAssembly test run
// (linked with --pre-js). It answers from the table casi/trasporto.json, after checking that
// the request is the one the table expects; a mismatch answers 598 with the difference.
Module['trasporto'] = (function () {
  const base = 'http://server.prova';
  let casi = null;
  const enc = (s) => new TextEncoder().encode(s);
  const bytes = (v) => (v === null ? null : typeof v === 'string' ? enc(v) : Uint8Array.from(Buffer.from(v.hex, 'hex')));
  const same = (a, b) => (a === null || b === null ? a === b : Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0);
  return function (req) {
    if (!casi) casi = JSON.parse(require('fs').readFileSync(process.env.ORVENA_CASI_TRASPORTO, 'utf8'));
    const caso = casi.find((c) => base + c.path === req.url);
    const fail = (why) => ({ stato: 598, corpo: enc(JSON.stringify({ errore: why })) });
    if (!caso) return fail('richiesta inattesa: ' + req.url);
    if (req.metodo !== caso.atteso.metodo) return fail('metodo ' + req.metodo);
    if (JSON.stringify(req.intestazioni) !== JSON.stringify(caso.atteso.intestazioni))
      return fail('intestazioni ' + JSON.stringify(req.intestazioni));
    if (!same(req.corpo, bytes(caso.atteso.corpo))) return fail('corpo');
    if (caso.risposta === null) return null;
    const corpo = caso.risposta.dimensione ? new Uint8Array(caso.risposta.dimensione) : bytes(caso.risposta.corpo);
    return { stato: caso.risposta.stato, corpo };
  };
})();
