// The native commands through the page's invoke(): downloads and opening them, the
// proxy (its dialog, file and keyring), the counter and the version, link previews read from a local site.
import { createServer } from 'node:http';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { apertiDalSistema, avviaApp, avviaPronto, finche, invoca, nuovaCasa, premi, programma, x11 } from './ambiente.mjs';

const b64 = (testo) => Buffer.from(testo).toString('base64');

test('downloads: saved under a safe free name, shown in their folder, opened only when asked and saved by us, launchers never', async () => {
  const app = await avviaApp();
  const download = join(app.casa, 'Downloads');
  try {
    const a = await invoca(app.pagina, 'salva_file', { nome: 'a:b?.txt', b64: b64('uno') });
    const b = await invoca(app.pagina, 'salva_file', { nome: 'ab.txt', b64: b64('due') });
    assert.deepEqual([a, b], [{ valore: join(download, 'ab.txt') }, { valore: join(download, 'ab (1).txt') }]);
    assert.equal(readFileSync(b.valore, 'utf8'), 'due');
    assert.deepEqual(await invoca(app.pagina, 'salva_file', { nome: 'x', b64: 'non base64!' }), {
      errore: 'Contenuto dell’allegato non valido.',
    });

    const lanciatore = await invoca(app.pagina, 'salva_file', { nome: 'gioco.desktop', b64: b64('[Desktop Entry]\nExec=sh\n') });
    writeFileSync(join(download, 'altrui.txt'), 'non nostro');
    // Shown in the folder (no file manager on this bus: the folder opens), then the file
    // itself when the page asked; a launcher only ever shows its folder.
    assert.deepEqual(await invoca(app.pagina, 'apri_percorso', { percorso: a.valore }), { valore: null });
    assert.deepEqual(await invoca(app.pagina, 'apri_percorso', { percorso: a.valore, apri: true }), { valore: null });
    const casi = [
      [lanciatore.valore, { valore: null }],
      ['Downloads/ab.txt', { errore: 'Serve un percorso assoluto nella cartella dei download.' }],
      [download, { errore: 'Il percorso deve trovarsi nella cartella dei download.' }],
      [join(download, '..', '.config'), { errore: 'Il percorso deve trovarsi nella cartella dei download.' }],
      [join(download, 'altrui.txt'), { errore: 'Si aprono solo i file salvati da Orvena Chat.' }],
    ];
    for (const [percorso, atteso] of casi)
      assert.deepEqual(await invoca(app.pagina, 'apri_percorso', { percorso, apri: true }), atteso, percorso);
    assert.equal((await invoca(app.pagina, 'apri_percorso', { percorso: join(download, 'manca.txt') })).errore.startsWith('Apertura del percorso: '), true);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(apertiDalSistema(app.casa), [`file://${download}`, `file://${a.valore}`, `file://${download}`]);
  } finally {
    await app.chiudi();
  }
});

test('a large file saved piece by piece: a partial file under a free name, the final one never over another, a discarded one gone', async () => {
  const app = await avviaApp();
  const download = join(app.casa, 'Downloads');
  try {
    mkdirSync(download, { recursive: true });
    writeFileSync(join(download, 'film.mkv'), 'già qui');
    const { valore: id } = await invoca(app.pagina, 'grande_apri', { nome: 'film.mkv' });
    assert.ok(existsSync(join(download, 'film.mkv.parziale')));
    for (const pezzo of ['primo ', 'secondo'])
      assert.deepEqual(await invoca(app.pagina, 'grande_scrivi', { id, b64: b64(pezzo) }), { valore: null });
    const casi = [
      [{ id, b64: 'non base64!' }, 'Contenuto del pezzo non valido.'],
      [{ id, b64: 'A'.repeat(5_592_412) }, 'Pezzo troppo grande.'],
      [{ id: 'altro', b64: b64('x') }, 'Scaricamento non trovato.'],
    ];
    for (const [args, errore] of casi) assert.deepEqual(await invoca(app.pagina, 'grande_scrivi', args), { errore }, errore);
    const { valore: finale } = await invoca(app.pagina, 'grande_chiudi', { id });
    assert.equal(finale, join(download, 'film (1).mkv'));
    assert.equal(readFileSync(finale, 'utf8'), 'primo secondo');
    assert.equal(readFileSync(join(download, 'film.mkv'), 'utf8'), 'già qui');
    assert.ok(!existsSync(join(download, 'film.mkv.parziale')));
    // Saved by us: it can be shown in its folder.
    assert.deepEqual(await invoca(app.pagina, 'apri_percorso', { percorso: finale }), { valore: null });

    const { valore: altro } = await invoca(app.pagina, 'grande_apri', { nome: '../fuori.bin' });
    await invoca(app.pagina, 'grande_scrivi', { id: altro, b64: b64('mezzo') });
    assert.deepEqual(await invoca(app.pagina, 'grande_scarta', { id: altro }), { valore: null });
    assert.deepEqual(readdirSync(download).sort(), ['film (1).mkv', 'film.mkv']);
    assert.ok(!existsSync(join(app.casa, 'fuori.bin.parziale')));
  } finally {
    await app.chiudi();
  }
});

test('notifications: a service that starts after the app is found once it answers', async () => {
  const app = await avviaApp();
  const registro = join(app.casa, 'notifiche.jsonl');
  let servizio;
  try {
    const notifica = () => invoca(app.pagina, 'notifica', { titolo: 'Ada', testo: 'ciao', chat: 'a' });
    assert.ok((await notifica()).errore, 'no service yet');
    servizio = await avviaPronto(join(dirname(programma), 'servizio_notifiche'), [registro]);
    await finche(async () => !(await notifica()).errore, 15000);
    assert.match(readFileSync(registro, 'utf8'), /"titolo":"Ada"/);
  } finally {
    servizio?.kill();
    await app.chiudi();
  }
});

test('the lock\'s identity check: without polkit answering here, it is not available and never says yes', async () => {
  const app = await avviaApp();
  try {
    const motivo = 'polkit non risponde su questo computer (serve Orvena Chat installata dal pacchetto).';
    assert.deepEqual(await invoca(app.pagina, 'verifica_disponibile'), { valore: { disponibile: false, motivo } });
    assert.deepEqual(await invoca(app.pagina, 'verifica_identita', { motivo: 'Sblocca Orvena Chat' }), { errore: motivo });
  } finally {
    await app.chiudi();
  }
});

// A proxy that wants a password: it answers 407 until a request brings one, then notes the
// credentials and the target and closes.
async function proxyConPassword() {
  const visti = [];
  const server = createServer();
  server.on('connect', (richiesta, socket) => {
    const auth = richiesta.headers['proxy-authorization'];
    if (!auth) {
      socket.end('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="prova"\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    visti.push({ auth: Buffer.from(auth.replace(/^Basic /, ''), 'base64').toString(), verso: richiesta.url });
    socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { porta: server.address().port, visti, chiudi: () => server.close() };
}

// Answers the native proxy dialog once it shows: alt+u/alt+t confirm, Escape cancels.
async function rispondiAlDialogo(tasti) {
  await finche(() => x11('tasti', 'Proxy di Orvena Chat', tasti) === '1');
}

// A request the page makes to a host that is not this computer (loopback never goes through a proxy).
const richiestaFuori = (pagina) => pagina.evaluate(() => fetch('https://orvena.prova/x').then(() => 'ok', () => 'errore'));

test('proxy: the user confirms each change in a native dialog, the password lives in the keyring, and after a restart the page\'s and the core\'s requests reach the proxy with it', async () => {
  const proxy = await proxyConPassword();
  const casa = nuovaCasa();
  const file = join(casa, '.config', 'eu.orvena.chat', 'proxy.txt');
  const indirizzo = `127.0.0.1:${proxy.porta}`;
  // The core's server, too, is somewhere else than this computer.
  const argomenti = ['--social', 'https://orvena.prova', '--server', 'https://nucleo.prova'];
  try {
    let app = await avviaApp({ casa });
    try {
      assert.deepEqual(await invoca(app.pagina, 'proxy_attuale'), { valore: null });
      // Refused before any dialog: a broken address, and SOCKS5 credentials the engine cannot send.
      assert.deepEqual(await invoca(app.pagina, 'imposta_proxy', { url: 'http://host' }), { errore: 'Porta del proxy mancante' });
      assert.match((await invoca(app.pagina, 'imposta_proxy', { url: ' socks5h://ada:pw@[::1]:1080 ' })).errore, /SOCKS5 con nome utente/);

      const annullata = invoca(app.pagina, 'imposta_proxy', { url: `http://ada:segreta@${indirizzo}` });
      await rispondiAlDialogo('Escape');
      assert.deepEqual(await annullata, { errore: 'Cambio del proxy annullato.' });
      assert.equal(existsSync(file), false);

      const confermata = invoca(app.pagina, 'imposta_proxy', { url: ` http://ada:segreta@${indirizzo} ` });
      await rispondiAlDialogo('alt+u');
      assert.deepEqual(await confermata, { valore: `http://ada:•••@${indirizzo}` });
      assert.equal(readFileSync(file, 'utf8'), `http://ada@${indirizzo}`);
    } finally {
      await app.chiudi();
    }

    // The next start reads the password from the keyring and answers the proxy's challenge with it.
    app = await avviaApp({ casa, argomenti });
    try {
      assert.deepEqual(await invoca(app.pagina, 'proxy_attuale'), { valore: `http://ada:•••@${indirizzo}` });
      await richiestaFuori(app.pagina);
      assert.ok(proxy.visti.some((v) => v.auth === 'ada:segreta' && v.verso === 'orvena.prova:443'), 'the page');
      // The link screen's request for a QR, made by the core in its worker.
      await premi(app.pagina, '.collega button.primario');
      await finche(() => proxy.visti.some((v) => v.auth === 'ada:segreta' && v.verso === 'nucleo.prova:443'), 20000);

      const tolta = invoca(app.pagina, 'imposta_proxy', { url: null });
      await rispondiAlDialogo('alt+t');
      assert.deepEqual(await tolta, { valore: null });
      assert.equal(existsSync(file), false);
    } finally {
      await app.chiudi();
    }

    // A file that still holds a password (written by an older version) is used, and the
    // password moves to the keyring.
    writeFileSync(file, `http://bob:vecchia@${indirizzo}`);
    app = await avviaApp({ casa, argomenti });
    try {
      await richiestaFuori(app.pagina);
      assert.ok(proxy.visti.some((v) => v.auth === 'bob:vecchia' && v.verso === 'orvena.prova:443'));
      await finche(() => readFileSync(file, 'utf8') === `http://bob@${indirizzo}`);
      const tolta = invoca(app.pagina, 'imposta_proxy', { url: '' });
      await rispondiAlDialogo('alt+t');
      assert.deepEqual(await tolta, { valore: null });
      writeFileSync(file, 'https://non-valido:1');
      assert.deepEqual(await invoca(app.pagina, 'proxy_attuale'), { valore: null });
    } finally {
      await app.chiudi();
    }
  } finally {
    proxy.chiudi();
  }
});

test('counter and version', async () => {
  const app = await avviaApp();
  try {
    for (const n of [0, 12, 4294967295]) assert.deepEqual(await invoca(app.pagina, 'contatore', { n }), { valore: null });
    assert.equal((await invoca(app.pagina, 'contatore', { n: -1 })).errore.startsWith('Aggiornamento del contatore: '), true);
    assert.deepEqual(await invoca(app.pagina, 'versione'), { valore: '0.19.3' });
    assert.equal((await invoca(app.pagina, 'prova_evento', { testo: 'x' })).errore.length > 0, true);
  } finally {
    await app.chiudi();
  }
});

// A 1x1 GIF: the host turns any picture it can read into an inline JPEG.
const GIF = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');

function sitoDiProva() {
  const cookie = [];
  const pagine = {
    '/pagina': ['text/html; charset=ISO-8859-1', Buffer.from(
      '<html><head><title>x</title><meta property="og:title" content="Caff\xe8 &amp; co">' +
      '<meta property="og:description" content="Una prova"><meta property="og:image" content="foto.gif"></head></html>', 'latin1')],
    '/foto.gif': ['image/gif', GIF],
    '/grande': ['text/html', Buffer.concat([Buffer.from('<title>Inizio</title>'), Buffer.alloc(3 << 20, 'a')])],
    '/testo': ['text/plain', Buffer.from('solo testo')],
    '/vuota': ['text/html', Buffer.from('<html><body>niente</body></html>')],
  };
  const server = createServer((req, res) => {
    if (req.headers.cookie) cookie.push(req.headers.cookie);
    if (req.url === '/rinvia') return res.writeHead(302, { Location: '/pagina' }).end();
    const pagina = pagine[req.url];
    if (!pagina) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': pagina[0], 'Set-Cookie': 'sessione=segreta; Path=/' }).end(pagina[1]);
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, cookie, base: `http://127.0.0.1:${server.address().port}` })));
}

test('link preview: the host reads the page without cookies, follows a redirect, inlines its picture, and bounds what it reads', async () => {
  const sito = await sitoDiProva();
  const app = await avviaApp();
  try {
    for (const via of ['/pagina', '/rinvia']) {
      const { valore } = await invoca(app.pagina, 'anteprima_link', { url: sito.base + via });
      assert.equal(valore.titolo, 'Caffè & co', via);
      assert.equal(valore.descrizione, 'Una prova');
      assert.equal(valore.sito, '127.0.0.1');
      assert.match(valore.immagine, /^data:image\/jpeg;base64,\/9j\//);
    }
    const casi = [
      ['/grande', { valore: { titolo: 'Inizio', descrizione: '', sito: '127.0.0.1' } }],
      ['/testo', { errore: 'Anteprima non disponibile per questo tipo di contenuto' }],
      ['/vuota', { errore: 'Anteprima non disponibile: la pagina non ha titolo né descrizione' }],
    ];
    for (const [via, atteso] of casi) assert.deepEqual(await invoca(app.pagina, 'anteprima_link', { url: sito.base + via }), atteso, via);
    assert.match((await invoca(app.pagina, 'anteprima_link', { url: sito.base + '/manca' })).errore, /^Anteprima non disponibile: /);
    for (const url of ['ftp://127.0.0.1/x', 'file:///etc/passwd', 'orvena://app/index.html', 'https://'])
      assert.deepEqual(await invoca(app.pagina, 'anteprima_link', { url }), { errore: 'Indirizzo non valido' }, url);
    assert.deepEqual(sito.cookie, []);
  } finally {
    await app.chiudi();
    sito.server.close();
  }
});
