// The document-level shortcuts of the main view, and the back stack that dismissable
// overlays push their close action onto while open.
const pila: (() => void)[] = [];

export function spingiIndietro(chiudi: () => void): () => void {
  pila.push(chiudi);
  return () => {
    const i = pila.lastIndexOf(chiudi);
    if (i >= 0) pila.splice(i, 1);
  };
}

export interface AzioniTastiera {
  attiva(): boolean;           // registered, not locked, no privacy veil
  inPrimoPiano(): boolean;     // a sheet, call screen or viewer is up
  indietro(): void;            // the navigation's Escape
  cerca(): void;               // Ctrl+K
  frecce(verso: 'su' | 'giu'): boolean;  // Alt/Ctrl+arrow; false when it does not apply
}

export function installaTastiera(a: AzioniTastiera, documento: Document = document): () => void {
  const gestore = (e: KeyboardEvent) => {
    if (e.defaultPrevented || e.isComposing || !a.attiva()) return;
    if (e.key === 'Escape') {
      if (e.repeat) return;
      // A sheet or transparent cover at the left edge, half-way down: clicking it closes it.
      const sotto = documento.elementFromPoint(4, window.innerHeight / 2);
      const copertura = sotto?.closest('.copertura');
      if (copertura instanceof HTMLElement) {
        e.preventDefault();
        copertura.click();
        return;
      }
      const chiudi = pila.pop();
      e.preventDefault();
      if (chiudi) chiudi();
      else a.indietro();
      return;
    }
    if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'k') {
      if (a.inPrimoPiano()) return;
      e.preventDefault();
      a.cerca();
      return;
    }
    const freccia = e.key === 'ArrowUp' ? 'su' : e.key === 'ArrowDown' ? 'giu' : null;
    if (freccia && (e.altKey || e.ctrlKey) && !e.shiftKey && !e.metaKey) {
      if (a.inPrimoPiano()) return;
      if (a.frecce(freccia)) e.preventDefault();
    }
  };
  documento.addEventListener('keydown', gestore);
  return () => documento.removeEventListener('keydown', gestore);
}
