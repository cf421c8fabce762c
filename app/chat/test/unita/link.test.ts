/// <reference types="node" />
// Which links leave the window, and what the guard does with them.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// The guard reports through window events.
const finestra = new EventTarget();
Object.assign(globalThis, { window: finestra });
const { EVENTO_LINK, guardiaLink, linkGestito } = await import('../../src/ponte/link');

const BASE = 'orvena://app/index.html';
const ORIGINE = 'orvena://app';

test('the link test', () => {
  const casi: [string, string, string | null][] = [
    ['https://example.com/a', '', 'https://example.com/a'],
    ['http://example.com', '_self', 'http://example.com/'],
    ['mailto:ada@example.com', '', 'mailto:ada@example.com'],
    ['tel:+39333', '', 'tel:+39333'],
    ['data:text/html,x', '_blank', null],
    ['blob:orvena://app/123', '_blank', null],
    ['javascript:alert(1)', '', null],
    ['file:///etc/passwd', '', null],
    ['chat/3', '', null],
    ['orvena://app/altro', '', null],
    ['http://[::1', '', null],
  ];
  for (const [testo, target, atteso] of casi)
    assert.equal(linkGestito(testo, target, BASE, ORIGINE)?.href ?? null, atteso, testo);

  const propria = 'http://127.0.0.1:8080/p';
  assert.equal(linkGestito(propria, '', propria, 'http://127.0.0.1:8080'), null);
  assert.equal(linkGestito(propria, '_BLANK', propria, 'http://127.0.0.1:8080')?.href, propria);
});

test('the guard: refuses bad links, opens the own domain, asks about the rest', () => {
  const casi = [
    { url: 'https://orvena.example/aiuto', aperto: 'https://orvena.example/aiuto' },
    { url: 'https://www.orvena.example/x', aperto: 'https://www.orvena.example/x' },
    { url: 'https://orvena.example.evil.com/', evento: { url: 'https://orvena.example.evil.com/', host: 'orvena.example.evil.com' } },
    { url: 'https://bank@evil.example/', evento: { errore: 'Questo link non si può aprire.' } },
    { url: 'https://a:b@orvena.example/', evento: { errore: 'Questo link non si può aprire.' } },
    // Mail and phone links are asked about too, rebuilt from their address, subject and body.
    { url: 'mailto:x@y.z', evento: { url: 'mailto:x@y.z', host: 'x@y.z' } },
    { url: 'mailto:ada@esempio.it?subject=Ciao%20Ada&body=a%26b&cc=spia@evil.example&attach=/etc/passwd',
      evento: { url: 'mailto:ada@esempio.it?subject=Ciao%20Ada&body=a%26b', host: 'ada@esempio.it' } },
    { url: 'mailto:?to=x@y.z', evento: { errore: 'Questo link non si può aprire.' } },
    { url: 'mailto:a@b.c,d@e.f', evento: { errore: 'Questo link non si può aprire.' } },
    { url: 'tel:+39 333-123.4567', evento: { url: 'tel:+393331234567', host: '+393331234567' } },
    { url: 'tel:*21#', evento: { errore: 'Questo link non si può aprire.' } },
    { url: 'non un link', evento: { errore: 'Questo link non si può aprire.' } },
  ];
  for (const c of casi) {
    const eventi: unknown[] = [];
    const ascolta = (e: Event) => eventi.push((e as CustomEvent).detail);
    finestra.addEventListener(EVENTO_LINK, ascolta);
    const aperti: string[] = [];
    guardiaLink(c.url, 'orvena.example', (u) => aperti.push(u));
    finestra.removeEventListener(EVENTO_LINK, ascolta);
    assert.deepEqual(aperti, c.aperto ? [c.aperto] : [], c.url);
    assert.deepEqual(eventi, c.evento ? [c.evento] : [], c.url);
  }
});
