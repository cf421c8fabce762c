// Runs in the page's own world before its scripts, in the main frame of our origin only.
// Offers window.orvenaNativo.invoke(command, args) -> Promise, and holds deep links
// until the page installs window.__orvenaLink.
(() => {
  if (location.origin !== 'orvena://app') return;

  let numero = 0;
  const attese = new Map();
  document.addEventListener('orvena-nativo:risposta', (e) => {
    let r;
    try {
      r = JSON.parse(e.detail);
    } catch {
      return;
    }
    const attesa = attese.get(r.id);
    if (!attesa) return;
    attese.delete(r.id);
    if (r.ok) attesa.risolvi(r.valore ?? null);
    else attesa.rifiuta(String(r.errore));
  });
  const invoke = (comando, args = {}) =>
    new Promise((risolvi, rifiuta) => {
      const id = ++numero;
      attese.set(id, { risolvi, rifiuta });
      const detail = JSON.stringify({ id, comando: String(comando), args: args ?? {} });
      document.dispatchEvent(new CustomEvent('orvena-nativo:richiesta', { detail }));
    });
  Object.defineProperty(window, 'orvenaNativo', { value: Object.freeze({ invoke }) });

  let gestore = null;
  const inAttesa = [];
  Object.defineProperty(window, '__orvenaLink', {
    get: () => gestore ?? ((link) => void inAttesa.push(String(link))),
    set: (f) => {
      gestore = typeof f === 'function' ? f : null;
      if (gestore) for (const link of inAttesa.splice(0)) gestore(link);
    },
  });
})();
