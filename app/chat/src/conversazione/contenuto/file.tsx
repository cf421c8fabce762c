// A file in a bubble: its name and size; a click reads it and has the host save and open
// it (in a browser, a download).
import { useState } from 'preact/hooks';
import { t } from '../../lingua/lingua';
import { api, integrazione, invocaNativo } from '../../ponte';
import { Icona } from './media';
import { base64Valido, etichettaByte, type Allegato } from './regole';

// The host refuses what it will not keep (above 100 MB) with its own text.
const MASSIMO_B64 = 139_810_136;

export async function salvaEApri(chat: string, id: string, nomeRecord: string): Promise<void> {
  const r: unknown = await api.leggiAllegato(chat, id);
  const dati = typeof r === 'object' && r !== null ? (r as Record<string, unknown>).dati : undefined;
  if (!base64Valido(dati, MASSIMO_B64)) throw new Error('allegato illeggibile');
  const nome = nomeRecord || 'file';
  if (invocaNativo) {
    const percorso = await invocaNativo('salva_file', { nome, b64: dati });
    if (typeof percorso !== 'string' || !percorso) throw new Error('percorso mancante');
    await integrazione.apriScaricato(percorso);
  } else {
    await integrazione.salvaScaricato(nome, dati, 'application/octet-stream');
  }
}

export function FileBolla({ chat, id, a }: { chat: string; id: string; a: Allegato }) {
  const [stato, imposta] = useState<'' | 'apre' | 'ko'>('');
  const nome = a.nome || t('File');
  const apri = async () => {
    if (stato === 'apre') return;
    imposta('apre');
    try {
      await salvaEApri(chat, id, a.nome);
      imposta('');
    } catch {
      imposta('ko');
    }
  };
  const misura = stato === 'ko' ? t('Non si apre su questo computer') : etichettaByte(a.byte);
  // Files sent in pieces are fetched by their own download, not from here.
  if (a.grande)
    return (
      <div class="file-bolla">
        <Icona nome="file" classe="grande" />
        <span class="nome-file">{nome}</span>
        <span class="misura">{misura}</span>
      </div>
    );
  return (
    <button type="button" class={stato === 'ko' ? 'file-bolla ko' : 'file-bolla'} onClick={apri} aria-busy={stato === 'apre'}>
      {stato === 'apre' ? <span class="rotella piccola" /> : <Icona nome="file" classe="grande" />}
      <span class="nome-file">{nome}</span>
      <span class="misura">{misura}</span>
    </button>
  );
}
