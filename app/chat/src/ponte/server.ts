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
