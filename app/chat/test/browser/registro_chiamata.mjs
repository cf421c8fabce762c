// The call layer's own lines in a page's diagnostic log, and its newest statistics line as
// numbers. Used by the page tests and by the desktop window's tests alike.
export const righeChiamata = (pagina) =>
  pagina.evaluate(() => JSON.parse(localStorage.getItem('divodiDira.diag') ?? '[]')).then((r) => r.filter((x) => x.includes('chiamata: ')));

export async function statistiche(pagina) {
  const riga = (await righeChiamata(pagina)).filter((r) => r.includes('chiamata: statistiche:')).at(-1);
  if (!riga) return null;
  const numero = (re) => Number(re.exec(riga)?.[1] ?? NaN);
  const campioni = numero(/campioni (\d+)/);
  return {
    campioni,
    udibili: campioni * (1 - numero(/nascosti ([\d.]+)%/) / 100),
    errori: numero(/errori cifratura (\d+)/),
    ricevuti: numero(/ricevuti \d+ B (\d+) pacchetti/),
  };
}
