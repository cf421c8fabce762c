// A synchronous HTTP transport for the core under node (the worker's XMLHttpRequest does
// this in the page): a worker thread makes the request while this thread waits on a
// shared flag. For programs that talk to a real server, such as gruppi_bench.
if (typeof process === 'object' && typeof Module['trasporto'] !== 'function') {
  const { Worker } = require('node:worker_threads');
  const MAX = 64 * 1024 * 1024 + 16;
  const stato = new Int32Array(new SharedArrayBuffer(12)); // [pronto, stato, lunghezza]
  const area = new Uint8Array(new SharedArrayBuffer(MAX));
  const worker = new Worker(`
    const { parentPort, workerData: { stato, area, MAX } } = require('node:worker_threads');
    const http = require('node:http');
    const agente = new http.Agent({ keepAlive: true });
    const fine = (codice, corpo) => {
      const n = Math.min(corpo.length, MAX);
      area.set(corpo.subarray(0, n));
      stato[1] = codice;
      stato[2] = n;
      Atomics.store(stato, 0, 1);
      Atomics.notify(stato, 0);
    };
    parentPort.on('message', ({ metodo, url, intestazioni, corpo }) => {
      const req = http.request(url, { method: metodo, agent: agente, headers: Object.fromEntries(intestazioni) }, (res) => {
        const pezzi = [];
        res.on('data', (p) => pezzi.push(p));
        res.on('end', () => fine(res.statusCode, Buffer.concat(pezzi)));
        res.on('error', () => fine(0, Buffer.alloc(0)));
      });
      req.on('error', () => fine(0, Buffer.alloc(0)));
      req.end(corpo ? Buffer.from(corpo) : undefined);
    });
  `, { eval: true, workerData: { stato, area, MAX } });
  worker.unref();
  Module['trasporto'] = (r) => {
    Atomics.store(stato, 0, 0);
    // The body may be a view on the module's memory: only its own bytes cross.
    worker.postMessage(Object.assign({}, r, { corpo: r.corpo ? r.corpo.slice() : null }));
    Atomics.wait(stato, 0, 0);
    if (!stato[1]) return null;
    return { stato: stato[1], corpo: area.slice(0, stato[2]) };
  };
}
// The environment the benchmark is given (its server and accounts).
if (typeof process === 'object') {
  Module['preRun'] = [].concat(Module['preRun'] || [], () => {
    for (const nome of ['ORVENA_BENCH_SERVER', 'ORVENA_BENCH_ACCOUNT', 'ORVENA_BENCH_TRACCIA'])
      if (process.env[nome] !== undefined) ENV[nome] = process.env[nome];
  });
}
