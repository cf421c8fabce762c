// Sheets of a conversation about the other side: the security code (QR, digits, camera
// or a pasted code) and the report.
import { useEffect, useState } from 'preact/hooks';
import { t } from '../lingua/lingua';
import { api, apiChat } from '../ponte';
import { testoErrore, testoErroreBreve } from '../shell/errori';
import { Foglio } from '../comuni/foglio';
import { Avatar } from '../elenco/avatar';
import { Qr } from '../collega/qr';
import { Scanner } from '../collega/scanner';
import type { Conversazione } from './tipi';

const PREFISSO_QR = 'DIVODIDIRA:';

export function FoglioSicurezza({ conv, chiudi, verificato }: { conv: Conversazione; chiudi: () => void; verificato: () => void }) {
  const [codice, impostaCodice] = useState<{ numero: string; qr: string; verificato: boolean } | null>(null);
  const [esito, impostaEsito] = useState<string | null>(null);
  const [scanner, impostaScanner] = useState(false);
  const [incollato, impostaIncollato] = useState('');
  const nome = conv.nome;
  useEffect(() => {
    (api.codiceVerifica(conv.id) as Promise<{ numero?: unknown; qr?: unknown; verificato?: unknown }>).then(
      (r) => impostaCodice({ numero: String(r?.numero ?? ''), qr: String(r?.qr ?? ''), verificato: r?.verificato === true }),
      (e: unknown) => impostaEsito(testoErrore(e)),
    );
  }, [conv.id]);
  const confronta = async (letto: string) => {
    impostaScanner(false);
    try {
      const r = (await api.verificaCodice(conv.id, letto.trim())) as { coincide?: unknown };
      if (r?.coincide === true) {
        impostaEsito(t('Il codice coincide: chat verificata.'));
        verificato();
      } else
        impostaEsito(`${t('Il codice NON coincide. Se il QR è proprio quello di')} ${nome}${t(', qualcuno potrebbe essersi messo in mezzo, oppure ha cambiato telefono: verificate di persona.')}`);
    } catch (e) {
      impostaEsito(testoErrore(e));
    }
  };
  return (
    <Foglio titolo={t('Codice di sicurezza')} chiudi={chiudi} classe="foglio-sicurezza">
      <div class="testa-sicurezza">
        <Avatar nome={nome} chi={conv.id} versione={conv.foto} />
        <div>
          <b>{nome}</b>
          {conv.nomeUtente && <div class="nota">@{conv.nomeUtente}</div>}
          {conv.info && <div class="nota">{conv.info}</div>}
        </div>
      </div>
      <h2>{t('Codice di sicurezza')}</h2>
      <p>{t('Inquadra il QR sul telefono di')} {nome}{t(', oppure confronta le cifre. Se coincidono, nessuno si è messo in mezzo.')}</p>
      {scanner ? (
        <Scanner prefisso={PREFISSO_QR} letto={(x) => void confronta(x)} annulla={() => impostaScanner(false)} />
      ) : (
        codice && (
          <div class="codice-sicurezza">
            {codice.qr && <Qr testo={codice.qr} etichetta={t('Codice di sicurezza')} />}
            <div class="cifre">
              {codice.numero.split(/\s+/).filter(Boolean).map((g, i) => <span key={i}>{g}</span>)}
            </div>
          </div>
        )
      )}
      {codice?.verificato && <p class="ok-riga">{t('Verificato')}</p>}
      {esito && <p role="status">{esito}</p>}
      <label class="campo">
        {t('Oppure incolla il codice che ti ha mandato')}
        <input value={incollato} maxLength={400} onInput={(e) => impostaIncollato((e.target as HTMLInputElement).value)} />
      </label>
      <div class="azioni">
        <button disabled={!incollato.trim()} onClick={() => void confronta(incollato)}>{t('Confronta')}</button>
        <button onClick={() => impostaScanner(true)}>{t('Inquadra il QR di')} {nome}</button>
        <button class="primario" onClick={chiudi}>{t('Chiudi')}</button>
      </div>
    </Foglio>
  );
}

export function FoglioSegnala({ conv, chiudi, fatto }: { conv: Conversazione; chiudi: () => void; fatto: () => void }) {
  const [motivo, impostaMotivo] = useState('');
  const [blocca, impostaBlocca] = useState(true);
  const [errore, impostaErrore] = useState<string | null>(null);
  const nome = conv.nome;
  return (
    <Foglio titolo={`${t('Segnala')} ${nome}`} chiudi={chiudi}>
      <h2>{t('Segnala')} {nome}</h2>
      <p>
        {t('Gli ultimi 5 messaggi che')} {nome} {t('ti ha mandato arriveranno a Orvena')} <b>{t('in chiaro')}</b>
        {t(', per tua scelta, insieme al motivo. Nient\'altro della chat viene inviato e')} {nome} {t('non lo saprà.')}
      </p>
      <label class="campo">
        {t('Motivo (facoltativo)')}
        <input value={motivo} maxLength={500} onInput={(e) => impostaMotivo((e.target as HTMLInputElement).value)} />
      </label>
      <label class="interruttore">
        <input type="checkbox" checked={blocca} onChange={(e) => impostaBlocca((e.target as HTMLInputElement).checked)} />
        {t('Blocca anche')} {nome}
      </label>
      {errore && <p class="errore-riga" role="alert">{errore}</p>}
      <div class="azioni">
        <button
          class="pericolo pieno"
          onClick={async () => {
            try {
              await apiChat.segnala(conv.id, conv.id, motivo, blocca);
              chiudi();
              fatto();
            } catch (e) {
              impostaErrore(testoErroreBreve(e));
            }
          }}
        >
          {t('Segnala')}
        </button>
      </div>
    </Foglio>
  );
}
