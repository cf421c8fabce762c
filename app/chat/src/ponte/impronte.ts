// SHA-256 of each core file, filled in by the page build from the files it ships.
declare const __IMPRONTE__: Record<string, string>;

export const IMPRONTE: Readonly<Record<string, string>> = __IMPRONTE__;

export const FILE_LAVORATORE = 'lavoratore.js';
export const FILE_CARICATORE = 'orvena_cifra.js';
export const FILE_MODULO = 'orvena_cifra_bg.wasm';
export const FILE_E2EE = 'lk-e2ee.js';
