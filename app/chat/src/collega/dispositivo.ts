// How this computer presents itself when linking, and the labels of device kinds.
export const TIPO_QUESTO = 'computer';
export const NOME_MASSIMO = 40;

export function nomeDerivato(userAgent: string): string {
  const sistema = /Mac OS X/.test(userAgent)
    ? 'Mac'
    : /Windows/.test(userAgent)
      ? 'Windows'
      : /Linux/.test(userAgent)
        ? 'Linux'
        : 'computer';
  return `Orvena Chat su ${sistema}`;
}

// The trimmed name the user typed, or the derived one when empty.
export function nomeDaMandare(scritto: string, userAgent: string): string {
  const nome = scritto.trim().slice(0, NOME_MASSIMO);
  return nome || nomeDerivato(userAgent);
}

const ETICHETTE: Record<string, string> = {
  ipad: 'iPad',
  iphone: 'iPhone',
  android: 'Telefono Android',
  'tablet-android': 'Tablet Android',
  web: 'Browser',
  computer: 'Computer',
  telefono: 'Telefono',
};

// Italian source text of the label, or the raw kind when it has none.
export function etichettaTipo(tipo: string): { testo: string; daTradurre: boolean } {
  const e = ETICHETTE[tipo];
  return e ? { testo: e, daTradurre: true } : { testo: tipo, daTradurre: false };
}
