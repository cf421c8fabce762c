// A message text with its formatting, built as DOM nodes from the parsed tree.
import { Fragment } from 'preact';
import { useMemo } from 'preact/hooks';
import { gestoriLink } from './anteprima_link';
import { formatta, type Blocco, type Pezzo } from './formato';

function Pezzi({ pezzi, menzioni }: { pezzi: Pezzo[]; menzioni: boolean }) {
  return (
    <>
      {pezzi.map((p, i) => {
        switch (p.k) {
          case 'testo':
            return <Fragment key={i}>{p.t}</Fragment>;
          case 'codice':
            return <code key={i}>{p.t}</code>;
          case 'grassetto':
            return <b key={i}><Pezzi pezzi={p.figli} menzioni={menzioni} /></b>;
          case 'corsivo':
            return <i key={i}><Pezzi pezzi={p.figli} menzioni={menzioni} /></i>;
          case 'barrato':
            return <s key={i}><Pezzi pezzi={p.figli} menzioni={menzioni} /></s>;
          case 'link':
            return (
              <a key={i} class="link" role="link" tabIndex={0} title={p.url} {...gestoriLink(p.url)}>
                {p.url}
              </a>
            );
          case 'menzione':
            return menzioni ? <span key={i} class="menzione">{p.t}</span> : <Fragment key={i}>{p.t}</Fragment>;
        }
      })}
    </>
  );
}

function Blocchi({ blocchi, menzioni }: { blocchi: Blocco[]; menzioni: boolean }) {
  return (
    <>
      {blocchi.map((b, i) => {
        if (b.k === 'codice') return <pre key={i} class="blocco-codice"><code>{b.t}</code></pre>;
        if (b.k === 'voce')
          return (
            <div key={i} class="voce-elenco">
              <b class="segno">{b.segno}</b>
              <span><Pezzi pezzi={b.figli} menzioni={menzioni} /></span>
            </div>
          );
        // Plain lines are separated by line breaks.
        const dopoRiga = blocchi[i - 1]?.k === 'riga';
        return (
          <Fragment key={i}>
            {dopoRiga && <br />}
            <Pezzi pezzi={b.figli} menzioni={menzioni} />
          </Fragment>
        );
      })}
    </>
  );
}

// A mention is highlighted only when the message carries mentions.
export function TestoFormattato(p: { testo: string; menzioni?: readonly string[] | null }) {
  const blocchi = useMemo(() => formatta(p.testo), [p.testo]);
  return (
    <div class="testo-formattato">
      <Blocchi blocchi={blocchi} menzioni={!!p.menzioni && p.menzioni.length > 0} />
    </div>
  );
}
