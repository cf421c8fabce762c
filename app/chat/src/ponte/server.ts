// The chat server's public origin: whoever serves the page names it in a meta element
// (the desktop host from its configuration); without one it is the page's own origin.
export function origineServer(): string {
  const nome = document.querySelector<HTMLMetaElement>('meta[name="orvena-server"]')?.content ?? '';
  try {
    return new URL(nome).origin;
  } catch {
    return location.origin;
  }
}

// The meeting server (calls) and the social server, when the host configured them; "" otherwise.
function origineFacoltativa(nome: string, schemi: readonly string[]): string {
  const testo = document.querySelector<HTMLMetaElement>(`meta[name="${nome}"]`)?.content ?? '';
  try {
    const u = new URL(testo);
    return schemi.includes(u.protocol) ? u.origin : '';
  } catch {
    return '';
  }
}
export const origineRiunioni = (): string => origineFacoltativa('orvena-riunioni', ['wss:', 'ws:']);
export const origineSocial = (): string => origineFacoltativa('orvena-social', ['https:', 'http:']);
