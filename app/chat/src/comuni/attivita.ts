// What a restart of the program would cut short: calls and large-file transfers. The
// desktop host asks (orvenaAttivitaInCorso) before it installs an update by itself.
let inCorso = 0;

// Counts one activity until the returned function is called (once is enough).
export function iniziaAttivita(): () => void {
  inCorso++;
  let finita = false;
  return () => {
    if (finita) return;
    finita = true;
    inCorso--;
  };
}

export const attivitaInCorso = (): boolean => inCorso > 0;
