// Memory of a process and all its descendants (the desktop host and its web engine
// processes), as proportional set size from /proc.
import { readFileSync, readdirSync } from 'node:fs';

function figli(pid) {
  return readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .filter((d) => {
      try {
        return Number(readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1]) === pid;
      } catch {
        return false;
      }
    })
    .map(Number);
}

export function pssKiB(pid) {
  let totale = 0;
  try {
    totale = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  } catch {
    // gone
  }
  return figli(pid).reduce((s, f) => s + pssKiB(f), totale);
}
