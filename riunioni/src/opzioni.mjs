// The server's configuration: command-line options and the environment. The API secret
// comes only from the environment or from a file, never from the command line or a default.
import { readFileSync } from 'node:fs';
import { isIP } from 'node:net';
import { parseArgs } from 'node:util';

export const PORTA_PREDEFINITA = 7880;
export const VARIABILE_SEGRETO = 'ORVENA_RIUNIONI_SEGRETO';
export const VARIABILE_CHIAVE = 'ORVENA_RIUNIONI_CHIAVE';
const MIN_SEGRETO = 32;
const MAX_SEGRETO = 4096;

export class OpzioniNonValide extends Error {}

export const AIUTO = `uso: orvena-riunioni [opzioni]
  --indirizzo IP       indirizzo d'ascolto (predefinito 127.0.0.1)
  --porta N            porta d'ascolto (predefinita ${PORTA_PREDEFINITA}; 0 = una libera)
  --chiave CHIAVE      chiave API (o la variabile ${VARIABILE_CHIAVE})
  --segreto-file FILE  file con il segreto API (o la variabile ${VARIABILE_SEGRETO})
  --ip-media IP        indirizzo dei candidati ICE (predefinito 127.0.0.1 se l'ascolto è locale)
  --porte-media A-B    porte UDP per i media
  --attesa-ripresa S   secondi in cui un partecipante scollegato può riprendere (predefiniti 30)
  --prova              accende l'API di controllo per i test (/prova/...)
`;

function porta(testo, nome) {
  if (!/^\d{1,5}$/.test(testo) || Number(testo) > 65535) throw new OpzioniNonValide(`${nome} non valida: ${testo}`);
  return Number(testo);
}

function leggiSegreto(file, ambiente) {
  let segreto;
  if (file !== undefined) {
    let testo;
    try {
      testo = readFileSync(file);
    } catch (e) {
      throw new OpzioniNonValide(`segreto non leggibile: ${e.code ?? e.message}`);
    }
    if (testo.length > MAX_SEGRETO) throw new OpzioniNonValide('segreto troppo lungo');
    segreto = testo.toString('utf8').trim();
  } else {
    segreto = ambiente[VARIABILE_SEGRETO];
  }
  if (!segreto) throw new OpzioniNonValide(`manca il segreto API: ${VARIABILE_SEGRETO} o --segreto-file`);
  if (segreto.length < MIN_SEGRETO || segreto.length > MAX_SEGRETO)
    throw new OpzioniNonValide(`il segreto API deve avere da ${MIN_SEGRETO} a ${MAX_SEGRETO} caratteri`);
  return segreto;
}

export function leggiOpzioni(argv, ambiente = process.env) {
  let values;
  try {
    ({ values } = parseArgs({
      args: argv,
      options: {
        indirizzo: { type: 'string', default: '127.0.0.1' },
        porta: { type: 'string', default: String(PORTA_PREDEFINITA) },
        chiave: { type: 'string' },
        'segreto-file': { type: 'string' },
        'ip-media': { type: 'string' },
        'porte-media': { type: 'string' },
        'attesa-ripresa': { type: 'string', default: '30' },
        prova: { type: 'boolean', default: false },
        aiuto: { type: 'boolean', short: 'h', default: false },
      },
      strict: true,
    }));
  } catch (e) {
    throw new OpzioniNonValide(e.message);
  }
  if (values.aiuto) return { aiuto: true };
  if (!isIP(values.indirizzo)) throw new OpzioniNonValide(`indirizzo non valido: ${values.indirizzo}`);
  const chiave = values.chiave ?? ambiente[VARIABILE_CHIAVE];
  if (!chiave || !/^[A-Za-z0-9._-]{1,128}$/.test(chiave))
    throw new OpzioniNonValide(`manca la chiave API (--chiave o ${VARIABILE_CHIAVE}), o non è valida`);
  let ipMedia = values['ip-media'];
  if (ipMedia === undefined && (values.indirizzo === '127.0.0.1' || values.indirizzo === '::1')) ipMedia = '127.0.0.1';
  if (ipMedia !== undefined && isIP(ipMedia) !== 4) throw new OpzioniNonValide(`ip-media non valido: ${ipMedia}`);
  let porteMedia;
  if (values['porte-media'] !== undefined) {
    const m = /^(\d+)-(\d+)$/.exec(values['porte-media']);
    if (!m) throw new OpzioniNonValide('porte-media: A-B');
    porteMedia = [porta(m[1], 'porta media'), porta(m[2], 'porta media')];
    if (porteMedia[0] >= porteMedia[1] || porteMedia[0] < 1024) throw new OpzioniNonValide('porte-media: intervallo non valido');
  }
  const attesa = values['attesa-ripresa'];
  if (!/^\d{1,3}$/.test(attesa) || Number(attesa) < 1 || Number(attesa) > 300) throw new OpzioniNonValide('attesa-ripresa: da 1 a 300 secondi');
  return {
    attesaRipresaMs: Number(attesa) * 1000,
    indirizzo: values.indirizzo,
    porta: porta(values.porta, 'porta'),
    chiave,
    segreto: leggiSegreto(values['segreto-file'], ambiente),
    ipMedia,
    porteMedia,
    prova: values.prova,
  };
}
