// One line per event on standard error: states and numbers, never content, keys or tokens.
export function creaRegistro(flusso = process.stderr) {
  return (evento, campi = {}) => {
    const parti = Object.entries(campi).map(([k, v]) => `${k}=${v}`);
    flusso.write(`riunioni: ${evento}${parti.length ? ' ' + parti.join(' ') : ''}\n`);
  };
}
