// The linked-devices panel: the account's devices, unlinking, and the account security
// code with its QR and the camera comparison.
import { useEffect, useState } from 'preact/hooks';
import { localeInterfaccia, t } from '../lingua/lingua';
import { apiCollega } from '../ponte';
import { testoErroreBreve } from '../shell/errori';
import { spingiIndietro } from '../shell/tastiera';
import { etichettaTipo } from './dispositivo';
import { Qr } from './qr';
import { Scanner } from './scanner';
import { puntoAcceso, quando } from './tempi';

export interface Dispositivo {
  id: string;
  nome: string;
  tipo: string;
  questo?: boolean;
  creato?: number;
  ultimo?: number;
  inCorso?: boolean;
}

interface Elenco {
  dispositivi: Dispositivo[];
  max: number;
  principale: boolean;
}

function testoQuando(ms?: number): string {
  const q = quando(ms, new Date(), localeInterfaccia());
  return t(q.modello, ...q.argomenti);
}

function Tipo({ tipo }: { tipo: string }) {
  const e = etichettaTipo(tipo);
  return <>{e.daTradurre ? t(e.testo) : e.testo}</>;
}

export function IconaDispositivo({ web }: { web: boolean }) {
  return (
    <svg class="icona" viewBox="0 0 24 24" aria-hidden="true">
      <path d={web ? 'M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18M3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18' : 'M3 5h18v11H3zM8 20h8M12 16v4'} />
    </svg>
  );
}

export function PannelloDispositivi({ chiudi, scollegato }: { chiudi: () => void; scollegato: () => void }) {
  const [elenco, impostaElenco] = useState<Elenco>({ dispositivi: [], max: 4, principale: false });
  const [errore, impostaErrore] = useState('');
  const [daScollegare, impostaDaScollegare] = useState<Dispositivo | null>(null);

  const carica = () =>
    apiCollega
      .elenco()
      .then((r) =>
        impostaElenco({
          dispositivi: Array.isArray(r.dispositivi) ? (r.dispositivi as Dispositivo[]) : [],
          max: typeof r.max === 'number' ? r.max : 4,
          principale: r.principale === true,
        }),
      )
      .catch((e) => impostaErrore(testoErroreBreve(e)));

  useEffect(() => {
    void carica();
  }, []);

  const conferma = async (d: Dispositivo) => {
    impostaDaScollegare(null);
    try {
      const r = await apiCollega.scollega(d.id);
      if (r.questo === true) scollegato();
      else await carica();
    } catch (e) {
      impostaErrore(testoErroreBreve(e));
    }
  };

  const adesso = Date.now();
  return (
    <section class="pagina-pannello dispositivi">
      <header>
        <button class="indietro" aria-label={t('Indietro')} title={t('Indietro')} onClick={chiudi}>
          ←
        </button>
        <h1>{t('Dispositivi collegati')}</h1>
      </header>
      <p>
        {t('Usa lo stesso account su un iPad, un tablet o un altro telefono, fino a')} {elenco.max}{' '}
        {t('dispositivi. Ognuno ha le sue chiavi: i messaggi restano cifrati end-to-end anche lì.')}
      </p>
      <h2 class="etichetta-sezione">{t('Collegati · {0}', elenco.dispositivi.length)}</h2>
      {elenco.dispositivi.length === 0 && <p class="tenue">{t('Nessun dispositivo collegato.')}</p>}
      <ul class="righe">
        {elenco.dispositivi.map((d) => (
          <li key={d.id} data-dispositivo={d.id}>
            <IconaDispositivo web={d.tipo === 'web'} />
            <div class="testo-riga">
              <div class="nome">
                {d.nome}
                {d.questo && t(' (questo)')}
              </div>
              <div class="piccolo">
                <Tipo tipo={d.tipo} /> · {t('collegato')} {testoQuando(d.creato)}
                {d.inCorso ? t(' · preparazione chat…') : t(' · attivo {0}', testoQuando(d.ultimo))}
              </div>
            </div>
            <span class={puntoAcceso(d, adesso) ? 'punto acceso' : 'punto'} aria-hidden="true" />
            {(elenco.principale || d.questo) && (
              <button class="pericolo" onClick={() => impostaDaScollegare(d)}>
                {t('Scollega')}
              </button>
            )}
          </li>
        ))}
      </ul>
      <p class="nota">{t('Se vedi un dispositivo che non riconosci, scollegalo subito: da quel momento non riceve più nulla.')}</p>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
      <CodiceAccount />
      {daScollegare && (
        <FoglioScollega dispositivo={daScollegare} conferma={() => void conferma(daScollegare)} annulla={() => impostaDaScollegare(null)} />
      )}
    </section>
  );
}

function FoglioScollega({ dispositivo, conferma, annulla }: { dispositivo: Dispositivo; conferma: () => void; annulla: () => void }) {
  useEffect(() => spingiIndietro(annulla), []);
  return (
    <div class="copertura" onClick={annulla}>
      <div class="foglio" role="dialog" onClick={(e) => e.stopPropagation()}>
        <h2>
          {t('Scollegare «')}
          {dispositivo.nome}
          {t('»?')}
        </h2>
        <p>
          {dispositivo.questo
            ? t('Le chat e le chiavi di questo dispositivo verranno cancellate.')
            : t('Esce subito da tutte le chat e non riceve più messaggi. Le chat che ha già scaricato restano lì finché non le cancelli.')}
        </p>
        <div class="azioni">
          <button onClick={annulla}>{t('Annulla')}</button>
          <button class="pericolo pieno" onClick={conferma}>
            {t('Scollega')}
          </button>
        </div>
      </div>
    </div>
  );
}

function CodiceAccount() {
  const [codice, impostaCodice] = useState<{ numero: string; qr: string } | null>(null);
  const [mostraQr, impostaMostraQr] = useState(false);
  const [inquadra, impostaInquadra] = useState(false);
  const [esito, impostaEsito] = useState<boolean | null>(null);

  useEffect(() => {
    apiCollega
      .codiceAccount()
      .then((r) => {
        if (typeof r.numero === 'string' && typeof r.qr === 'string') impostaCodice({ numero: r.numero, qr: r.qr });
      })
      .catch(() => {});
  }, []);
  if (!codice) return null;

  const letto = async (testo: string) => {
    impostaInquadra(false);
    try {
      impostaEsito((await apiCollega.confrontaCodiceAccount(testo)).coincide === true);
    } catch {
      impostaEsito(false);
    }
  };

  if (inquadra) return <Scanner prefisso="" letto={(x) => void letto(x)} annulla={() => impostaInquadra(false)} />;
  return (
    <section class="codice-account">
      <h2 class="etichetta-sezione">{t('Codice di sicurezza')}</h2>
      <p class="gruppi-cifre">
        {codice.numero.split(' ').map((g, i) => (
          <span key={i}>{g}</span>
        ))}
      </p>
      <p class="nota">{t('È lo stesso su tutti i tuoi dispositivi collegati: confrontalo per essere sicuro che siano tuoi.')}</p>
      {mostraQr && <Qr testo={codice.qr} etichetta={t('Codice di sicurezza')} />}
      <div class="azioni">
        <button onClick={() => impostaMostraQr(!mostraQr)}>{mostraQr ? t('Nascondi il QR') : t('Mostra QR')}</button>
        <button onClick={() => impostaInquadra(true)}>{t('Inquadra il QR')}</button>
      </div>
      {esito === true && <p class="ok-riga" role="status">{t('Coincide ✓')}</p>}
      {esito === false && (
        <p class="errore-riga" role="alert">
          {t('Non coincide: questo dispositivo non è collegato al tuo account o il codice è cambiato.')}
        </p>
      )}
    </section>
  );
}
