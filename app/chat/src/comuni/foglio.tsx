// A sheet: a cover that closes it when clicked (Escape clicks it too, see the shell's
// keyboard), a modal dialog that takes the focus and gives it back when it closes.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

export interface PropsFoglio {
  titolo: string;
  chiudi: () => void;
  children: ComponentChildren;
  classe?: string;
}

export function Foglio({ titolo, chiudi, children, classe }: PropsFoglio) {
  const riquadro = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const prima = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const primo = riquadro.current?.querySelector<HTMLElement>('input, textarea, button:not([disabled]), [tabindex="0"]');
    (primo ?? riquadro.current)?.focus();
    return () => {
      if (prima?.isConnected) prima.focus();
    };
  }, []);
  return (
    <div class="copertura" onClick={chiudi}>
      <div
        ref={riquadro}
        class={classe ? `foglio ${classe}` : 'foglio'}
        role="dialog"
        aria-modal="true"
        aria-label={titolo}
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>
  );
}
