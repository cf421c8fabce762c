// Load on the reference server from a second process over loopback:
//  1. throughput of POST /v1/invia with fan-out to 10 devices;
//  2. 500 concurrent long-polls held, with the server's memory, and how fast one item
//     fanned out to all 500 wakes them.
// Usage: node bench/server_carico.mjs build/native/server/orvena-server
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { avviaServer } from './server_locale.mjs';

const server = process.argv[2];
if (!server) {
  console.error('usage: node bench/server_carico.mjs PATH/orvena-server');
  process.exit(2);
}
const dir = mkdtempSync(join(tmpdir(), 'orvena-carico-'));
const dati = join(dir, 'dati.sqlite');
const operator = (...args) => JSON.parse(execFileSync(server, ['--dati', dati, ...args], { encoding: 'utf8' }));

const sender = operator('crea-account');
const fanout = operator('crea-account');
for (let i = 1; i < 10; i++) operator('crea-dispositivo', fanout.id);
const waiting = operator('crea-account');
const waiters = [waiting];
for (let i = 1; i < 500; i++) waiters.push(operator('crea-dispositivo', waiting.id));

const { proc, base } = await avviaServer(server, dati);
const agent = new http.Agent({ keepAlive: true, maxSockets: 1024 });
const rss = () => Number(readFileSync(`/proc/${proc.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);

function request(method, path, token, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request(`${base}${path}`, {
      method,
      agent,
      headers: { Authorization: `Bearer ${token}`, ...(data ? { 'Content-Type': 'application/json' } : {}) },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

// 1. Throughput: 16 clients, 3000 sends, each queued for the 10 devices of one account.
const total = 3000;
const dati64 = Buffer.alloc(600, 7).toString('base64');  // a typical small MLS message
let next = 0;
const started = performance.now();
await Promise.all(Array.from({ length: 16 }, async () => {
  while (next < total) {
    next++;
    const r = await request('POST', '/v1/invia', sender.token, { a: [fanout.id], dati: dati64 });
    if (r.status !== 200) throw new Error(r.body);
  }
}));
const seconds = (performance.now() - started) / 1000;

// 2. 500 long-polls held, then one item for all of them.
const before = rss();
const arrivals = [];
let sentAt = 0;
const polls = waiters.map((w) =>
  request('GET', '/v1/coda?attendi=50', w.token).then((r) => {
    arrivals.push(performance.now() - sentAt);
    if (JSON.parse(r.body).messaggi.length !== 1) throw new Error('empty wake-up');
  }),
);
await new Promise((r) => setTimeout(r, 1500));
const held = rss();
sentAt = performance.now();
await request('POST', '/v1/invia', sender.token, { a: [waiting.id], dati: 'AQID' });
await Promise.all(polls);
arrivals.sort((a, b) => a - b);
const pct = (p) => arrivals[Math.min(arrivals.length - 1, Math.floor((p / 100) * arrivals.length))].toFixed(1);

proc.kill('SIGTERM');
agent.destroy();
rmSync(dir, { recursive: true, force: true });

console.log('server load (loopback, one client process)');
console.log(`  /v1/invia, fan-out to 10 devices:  ${(total / seconds).toFixed(0)} requests/s, ${(total * 10 / seconds).toFixed(0)} items queued/s (16 clients, ${total} requests)`);
console.log(`  500 long-polls held:               server RSS ${(before / 1024).toFixed(1)} MiB before, ${(held / 1024).toFixed(1)} MiB held (${((held - before) / 500).toFixed(1)} KiB each)`);
console.log(`  wake-up of all 500 by one item:    p50 ${pct(50)} ms, p99 ${pct(99)} ms, last ${arrivals.at(-1).toFixed(1)} ms after the send`);
