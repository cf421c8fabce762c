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

// The same, process by process: pid, the web engine's process type (or the program's
// name) and its own PSS.
export function pssPerProcesso(pid) {
  let proprio = 0, tipo = '';
  try {
    proprio = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
    const riga = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    tipo = /--type=([\w-]+)/.exec(riga)?.[1] ?? riga.split(/[\0 ]/)[0].split('/').at(-1);
  } catch {
    // gone
  }
  return [{ pid, tipo, kib: proprio }, ...figli(pid).flatMap(pssPerProcesso)];
}
