// The chat server's answer to a token request, checked before the page connects anywhere:
// the meeting server's address must be a websocket origin, never a page or a script.
export interface Gettone {
  url: string;
  token: string;
  diag?: unknown;
}

const TOKEN_MASSIMO = 8_192;

export function gettoneDa(v: unknown): Gettone {
  const o = (v ?? {}) as Record<string, unknown>;
  if (typeof o.url !== 'string' || typeof o.token !== 'string') throw new Error('Chiamata non riuscita');
  let u: URL;
  try {
    u = new URL(o.url);
  } catch {
    throw new Error('Chiamata non riuscita');
  }
  const valido = (u.protocol === 'wss:' || u.protocol === 'ws:') && u.hostname !== '' && !u.username && !u.password && !u.hash;
  if (!valido || !/^[A-Za-z0-9_.-]+$/.test(o.token) || o.token.length > TOKEN_MASSIMO) throw new Error('Chiamata non riuscita');
  return { url: o.url, token: o.token, ...(o.diag !== undefined ? { diag: o.diag } : {}) };
}
