// Applies the stored theme to the root element: "sistema" follows the system's light or
// dark preference, "chiaro"/"scuro" override it; an accent replaces the theme's own.
import type { Tema } from './impostazioni';

export function applicaTema(tema: Tema, radice: HTMLElement = document.documentElement): void {
  if (tema.modo === 'sistema') radice.removeAttribute('data-tema');
  else radice.setAttribute('data-tema', tema.modo);
  if (tema.accento) {
    radice.style.setProperty('--acc', tema.accento);
    radice.style.setProperty('--acc-ink', tema.accento);
  } else {
    radice.style.removeProperty('--acc');
    radice.style.removeProperty('--acc-ink');
  }
}
