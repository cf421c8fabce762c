// The divodidira:// links the desktop host hands to the page, and the group links of the
// chat server's own origin. Anything not recognised here is ignored by the caller.

export type LinkRiconosciuto =
  // `server` is the link in the chat server's form, the one `invito_entra` takes.
  | { tipo: 'gruppo'; server: string; id: string; chiave: string }
  | { tipo: 'chiamata'; id: string; chiave: string }
  | { tipo: 'socialAccesso'; stato: string }
  | { tipo: 'socialComputer'; forma: 'qr' | 'web'; id: string }
  | { tipo: 'invito'; valore: string }
  // An invitation link whose value does not URI-decode: refused, never stored.
  | { tipo: 'invalido' };

const SCHEMA = 'divodidira://';
const ID = '([0-9a-f]{32})';
const CHIAVE_GRUPPO = new RegExp(`^${ID}#([A-Za-z0-9_-]{20,30})$`);
const CHIAMATA = new RegExp(`^${SCHEMA}chiamata/${ID}#([A-Za-z0-9_-]{40,64})$`);
const SOCIAL_ACCESSO = new RegExp(`^${SCHEMA}social/accesso\\?stato=([A-Za-z0-9_-]{16,64})$`);
const SOCIAL_COMPUTER = new RegExp(`^${SCHEMA}social/(qr|web)\\?s=${ID}$`);
// Only the start is matched: whatever follows the value is ignored.
const INVITO = new RegExp(`^${SCHEMA}invita/([A-Za-z0-9@_.%]{2,60})`);

const PREFISSO_GRUPPO = `${SCHEMA}gruppo/`;

function senzaBarraFinale(origine: string): string {
  return origine.replace(/\/+$/, '');
}

function decodifica(valore: string): string | null {
  try {
    return decodeURIComponent(valore);
  } catch {
    // A stray or incomplete "%" escape.
    return null;
  }
}

export function riconosciLink(link: string, origineServer: string): LinkRiconosciuto | null {
  const origine = senzaBarraFinale(origineServer);
  const prefissoServer = `${origine}/g/`;
  // Without a known origin only the divodidira:// form of a group link is accepted.
  const resto = link.startsWith(PREFISSO_GRUPPO)
    ? link.slice(PREFISSO_GRUPPO.length)
    : origine && link.startsWith(prefissoServer) ? link.slice(prefissoServer.length) : null;
  const gruppo = resto === null ? null : CHIAVE_GRUPPO.exec(resto);
  if (gruppo) return { tipo: 'gruppo', server: prefissoServer + resto, id: gruppo[1], chiave: gruppo[2] };

  const chiamata = CHIAMATA.exec(link);
  if (chiamata) return { tipo: 'chiamata', id: chiamata[1], chiave: chiamata[2] };

  const accesso = SOCIAL_ACCESSO.exec(link);
  if (accesso) return { tipo: 'socialAccesso', stato: accesso[1] };

  const computer = SOCIAL_COMPUTER.exec(link);
  if (computer) return { tipo: 'socialComputer', forma: computer[1] as 'qr' | 'web', id: computer[2] };

  const invito = INVITO.exec(link);
  if (invito) {
    const valore = decodifica(invito[1]);
    return valore === null ? { tipo: 'invalido' } : { tipo: 'invito', valore };
  }
  return null;
}

// The name and user name under which the inviter's chat is opened.
export function nomePerInvito(valore: string): { nome: string; nomeUtente: string | undefined } {
  return valore.startsWith('@')
    ? { nome: valore, nomeUtente: valore.slice(1) }
    : { nome: 'Chi ti ha invitato', nomeUtente: undefined };
}
