// A file in a bubble: its name and size; a click reads it and has the host save it and show
// it in its folder, then asks before opening it (in a browser, a download).
import { useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { api, integrazione } from '../../ponte';
import { Foglio } from '../../comuni/foglio';
import { GrandeBolla } from './grande';
import { Icona } from './media';
import { base64Valido, etichettaByte, tipoDelFile, type Allegato } from './regole';

// The host refuses what it will not keep (above 100 MB) with its own text.
const MASSIMO_B64 = 139_810_136;

// Saves the file through the host, which shows it in its folder; the path, or undefined in
// a browser (a download).
export async function salva(chat: string, id: string, nomeRecord: string): Promise<string | undefined> {
  const r: unknown = await api.leggiAllegato(chat, id);
  const dati = typeof r === 'object' && r !== null ? (r as Record<string, unknown>).dati : undefined;
  if (!base64Valido(dati, MASSIMO_B64)) throw new Error('allegato illeggibile');
  return integrazione.salvaScaricato(nomeRecord || 'file', dati, 'application/octet-stream');
}

// A file from someone else opens only when the user says so, told what kind it is.
function ConfermaApertura({ nome, percorso, chiudi }: { nome: string; percorso: string; chiudi: () => void }) {
  const tipo = tipoDelFile(nome);
  return (
    <Foglio titolo={t('Aprire «{0}»?', nome)} chiudi={chiudi}>
      <h2>{t('Aprire «{0}»?', nome)}</h2>
      <p>{tipo ? t('È un file {0}.', tipo) : t('È un file senza estensione.')}</p>
      <p class="nota">{t("È nella cartella dei download. Aprilo solo se ti fidi di chi te l'ha mandato.")}</p>
      <div class="azioni">
        <button onClick={chiudi}>{t('Annulla')}</button>
        <button
          class="primario"
          onClick={() => {
            chiudi();
            void integrazione.apriScaricato(percorso).catch(() => {});
          }}
        >
          {t('Apri')}
        </button>
      </div>
    </Foglio>
  );
}

export function FileBolla({ chat, id, a }: { chat: string; id: string; a: Allegato }) {
  const [stato, imposta] = useState<'' | 'apre' | 'ko'>('');
  const [salvato, impostaSalvato] = useState<string | null>(null);
  const nome = a.nome || t('File');
  const apri = async () => {
    if (stato === 'apre') return;
    imposta('apre');
    try {
      const percorso = await salva(chat, id, a.nome);
      imposta('');
      if (percorso) impostaSalvato(percorso);
    } catch {
      imposta('ko');
    }
  };
  const misura = stato === 'ko' ? t('Non si apre su questo computer') : etichettaByte(a.byte);
  // Files sent in pieces are fetched by their own download.
  if (a.grande) return <GrandeBolla chat={chat} id={id} a={a} />;
  return (
    <>
      <button type="button" class={stato === 'ko' ? 'file-bolla ko' : 'file-bolla'} onClick={apri} aria-busy={stato === 'apre'}>
        {stato === 'apre' ? <span class="rotella piccola" /> : <Icona nome="file" classe="grande" />}
        <span class="nome-file">{nome}</span>
        <span class="misura">{misura}</span>
      </button>
      {salvato && <ConfermaApertura nome={a.nome || 'file'} percorso={salvato} chiudi={() => impostaSalvato(null)} />}
    </>
  );
}
