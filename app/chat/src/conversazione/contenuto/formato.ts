// A message text as blocks of formatted pieces: code blocks between "```", list items,
// plain lines, and within a line code, bold, italic, strike-through, links and mentions.
// Only a tree of strings comes out: the bubble builds DOM nodes from it, never markup.

export type Pezzo =
  | { k: 'testo'; t: string }
  | { k: 'codice'; t: string }
  | { k: 'grassetto' | 'corsivo' | 'barrato'; figli: Pezzo[] }
  | { k: 'link'; url: string }
  | { k: 'menzione'; t: string };

export type Blocco =
  | { k: 'codice'; t: string }
  | { k: 'voce'; segno: string; figli: Pezzo[] }  // segno: "•", or the number with its point
  | { k: 'riga'; figli: Pezzo[] };

// Left to right, the first that matches; at one position the earlier alternative wins.
const MOTIVO =
  /`([^`\n]+)`|\*([^*\n]+)\*|_([^_\n]+)_|~([^~\n]+)~|(https?:\/\/[^\s<]+)|(@[\p{L}\p{N}_.]+(?: \p{Lu}\p{L}*)?)/gu;
const CONTENITORI = ['grassetto', 'corsivo', 'barrato'] as const;
// What ends a sentence or closes a bracket or quote is not part of an address.
const CODA_LINK = /[.,;:!?)\]}»"'“”‘’]+$/u;
const VOCE = /^\s*(?:([-*•])|(\d{1,9})\.)\s+(.*)$/u;

function aggiungiTesto(out: Pezzo[], t: string): void {
  if (!t) return;
  const ultimo = out[out.length - 1];
  if (ultimo?.k === 'testo') ultimo.t += t;
  else out.push({ k: 'testo', t });
}

export function pezziRiga(riga: string): Pezzo[] {
  const out: Pezzo[] = [];
  const re = new RegExp(MOTIVO.source, MOTIVO.flags);
  let da = 0;
  for (let m = re.exec(riga); m; m = re.exec(riga)) {
    aggiungiTesto(out, riga.slice(da, m.index));
    if (m[1] !== undefined) {
      out.push({ k: 'codice', t: m[1] });
    } else if (m[5] !== undefined) {
      const coda = CODA_LINK.exec(m[5])?.[0] ?? '';
      const url = m[5].slice(0, m[5].length - coda.length);
      // "https://" and nothing after it is no address.
      if (/^https?:\/\/./.test(url)) out.push({ k: 'link', url });
      else aggiungiTesto(out, url);
      // The left-out tail is read again as text.
      re.lastIndex = m.index + url.length;
      da = re.lastIndex;
      continue;
    } else if (m[6] !== undefined) {
      out.push({ k: 'menzione', t: m[6] });
    } else {
      const i = [m[2], m[3], m[4]].findIndex((g) => g !== undefined);
      out.push({ k: CONTENITORI[i], figli: pezziRiga([m[2], m[3], m[4]][i]!) });
    }
    da = re.lastIndex;
  }
  aggiungiTesto(out, riga.slice(da));
  return out;
}

function bloccoCodice(t: string): Blocco {
  return { k: 'codice', t: t.replace(/^\r?\n/, '').replace(/\r?\n$/, '') };
}

export function formatta(testo: string): Blocco[] {
  const out: Blocco[] = [];
  const pezzi = testo.split('```');
  pezzi.forEach((pezzo, i) => {
    if (i % 2 === 1) {
      out.push(bloccoCodice(pezzo));
      return;
    }
    // A fence on a line of its own: the break beside it is the code block's own edge.
    if (i > 0) pezzo = pezzo.replace(/^\r?\n/, '');
    if (i < pezzi.length - 1) pezzo = pezzo.replace(/\r?\n$/, '');
    if (!pezzo) return;
    for (const riga of pezzo.split(/\r?\n/)) {
      const voce = VOCE.exec(riga);
      if (voce) out.push({ k: 'voce', segno: voce[1] !== undefined ? '•' : `${voce[2]}.`, figli: pezziRiga(voce[3]) });
      else out.push({ k: 'riga', figli: pezziRiga(riga) });
    }
  });
  return out;
}
