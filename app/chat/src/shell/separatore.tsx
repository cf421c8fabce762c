// The separator between the chat list and the conversation on wide windows: dragging or
// the arrow keys set the list width, which is kept in the settings.
import { useRef } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { LARGHEZZA_ELENCO } from './impostazioni';
import { BARRA, limitaLarghezza, PASSO_TASTIERA } from './elenco_largo';

export interface PropsSeparatore {
  larghezza: number;
  infoAperta: boolean;
  cambia(px: number): void;  // while dragging
  salva(px: number): void;   // at the end of a drag and on each key step
}

export function SeparatoreElenco({ larghezza, infoAperta, cambia, salva }: PropsSeparatore) {
  const trascinando = useRef(false);
  const ultimo = useRef(larghezza);
  ultimo.current = larghezza;
  const limita = (px: number, el: Element) =>
    limitaLarghezza(px, el.closest('.pila')?.clientWidth ?? window.innerWidth, infoAperta);

  return (
    <div
      class="separatore-elenco"
      role="separator"
      aria-orientation="vertical"
      aria-label={t("Larghezza dell'elenco chat")}
      aria-valuemin={LARGHEZZA_ELENCO.minima}
      aria-valuemax={LARGHEZZA_ELENCO.massima}
      aria-valuenow={larghezza}
      tabIndex={0}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        trascinando.current = true;
        e.currentTarget.setPointerCapture(e.pointerId);
      }}
      onPointerMove={(e) => {
        if (!trascinando.current) return;
        const pila = e.currentTarget.closest('.pila');
        const sinistra = (pila?.getBoundingClientRect().left ?? 0) + BARRA;
        cambia(limita(e.clientX - sinistra, e.currentTarget));
      }}
      onPointerUp={(e) => {
        if (!trascinando.current) return;
        trascinando.current = false;
        e.currentTarget.releasePointerCapture(e.pointerId);
        salva(ultimo.current);
      }}
      onKeyDown={(e) => {
        const passo = e.key === 'ArrowLeft' ? -PASSO_TASTIERA : e.key === 'ArrowRight' ? PASSO_TASTIERA : 0;
        if (!passo) return;
        e.preventDefault();
        const px = limita(larghezza + passo, e.currentTarget);
        cambia(px);
        salva(px);
      }}
    />
  );
}
