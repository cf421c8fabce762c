// Runs in an isolated world of the main frame of our origin, where the web channel lives:
// carries the page's requests to the host and its answers back, as DOM events on the
// document (frames have their own documents and never see them).
(() => {
  if (location.origin !== 'orvena://app' || typeof qt === 'undefined') return;
  const inAttesa = [];
  let nativo = null;
  new QWebChannel(qt.webChannelTransport, (canale) => {
    nativo = canale.objects.nativo;
    nativo.risposta.connect((testo) =>
      document.dispatchEvent(new CustomEvent('orvena-nativo:risposta', { detail: testo })),
    );
    for (const r of inAttesa.splice(0)) nativo.invoca(r);
  });
  document.addEventListener('orvena-nativo:richiesta', (e) => {
    if (typeof e.detail !== 'string') return;
    if (nativo) nativo.invoca(e.detail);
    else inAttesa.push(e.detail);
  });
})();
