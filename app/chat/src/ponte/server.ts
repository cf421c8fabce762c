// The chat server's public origin: the desktop host names it in the page it serves;
// in a browser the page is served by the chat server itself.
export function origineServer(): string {
  const meta = document.querySelector<HTMLMetaElement>('meta[name="orvena-server"]');
  return meta?.content || location.origin;
}
