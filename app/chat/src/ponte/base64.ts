// Standard base64 with padding, in slices so large files never build one huge string.
const FETTA = 32768;

export function inBase64(dati: Uint8Array): string {
  let binario = '';
  for (let i = 0; i < dati.length; i += FETTA)
    binario += String.fromCharCode.apply(null, dati.subarray(i, i + FETTA) as unknown as number[]);
  return btoa(binario);
}

// Throws on text that is not base64.
export function daBase64(testo: string): Uint8Array<ArrayBuffer> {
  const binario = atob(testo);
  const dati = new Uint8Array(binario.length);
  for (let i = 0; i < binario.length; i++) dati[i] = binario.charCodeAt(i);
  return dati;
}
