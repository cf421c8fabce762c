// The conversation's smaller pieces: the pinned bar, the disappearing-timer sheet, the
// message info sheet and the in-chat search bar.
import { useEffect, useRef, useState } from 'preact/hooks';
import { localeInterfaccia, t } from '../lingua/lingua';
import { api } from '../ponte';
import { Foglio } from '../comuni/foglio';
import { oraMessaggio } from './regole_conversazione';
import type { Argomento, Messaggio } from './tipi';

export function BarraFissati({ fissati, salta }: { fissati: Messaggio[]; salta: (id: string) => void }) {
  const [indice, impostaIndice] = useState(0);
  if (!fissati.length) return null;
  const i = indice % fissati.length;
  const m = fissati[i];
  return (
    <button
      class="barra-fissati"
      onClick={() => {
        salta(m.id);
        impostaIndice(i + 1);
      }}
    >
      <span aria-hidden="true">📌</span>
      <span class="testo-fissato">
        <b>{t('Messaggio fissato')}{fissati.length > 1 ? ` ${i + 1}/${fissati.length}` : ''}</b>
        <span>{m.testo?.trim() ? m.testo : t('Allegato')}</span>
      </span>
    </button>
  );
}

const DURATE: [number, string][] = [[0, 'Spenti'], [3_600, '1 ora'], [86_400, '1 giorno'], [604_800, '7 giorni']];

export function FoglioTimer({ attuale, chiudi, scegli }: { attuale: number; chiudi: () => void; scegli: (secondi: number) => void }) {
  return (
    <Foglio titolo={t('Messaggi a tempo')} chiudi={chiudi}>
      <h2>{t('Messaggi a tempo')}</h2>
      <p>{t('I nuovi messaggi si cancellano da tutti i telefoni dopo il tempo scelto. Chi riceve può sempre fare uno screenshot.')}</p>
      <div class="chips">
        {DURATE.map(([secondi, testo]) => (
          <button key={secondi} class="chip" aria-pressed={attuale === secondi} onClick={() => { chiudi(); scegli(secondi); }}>
            {t(testo)}
          </button>
        ))}
      </div>
    </Foglio>
  );
}

interface Destinatario {
  nome: string;
  consegnato: number | boolean | null;
  letto: number | boolean | null;
  ascoltato: number | boolean | null;
}

function quando(v: number | boolean | null | undefined): string {
  if (v === true) return '✓';
  if (typeof v !== 'number' || v <= 0) return '—';
  const d = new Date(v);
  return `${d.toLocaleDateString(localeInterfaccia(), { day: 'numeric', month: 'short' })} ${oraMessaggio(v)}`;
}

function anteprima(m: Messaggio): string {
  if (m.eliminato) return t('Messaggio eliminato');
  const a = m.allegato as { tipo?: string; nome?: string } | null | undefined;
  switch (a?.tipo) {
    case 'foto': return t('📷 Foto');
    case 'vocale': return t('🎤 Vocale');
    case 'file': return `📄 ${a.nome ?? ''}`;
    case 'video': return t('🎥 Video');
    case 'videomessaggio': return t('📹 Videomessaggio');
    case 'adesivo': return t('☺ Adesivo');
    case 'gif': return 'GIF';
    default: return m.testo ?? '';
  }
}

export function FoglioInfo({ chat, m, gruppo, chiudi }: { chat: string; m: Messaggio; gruppo: boolean; chiudi: () => void }) {
  const [info, impostaInfo] = useState<{ destinatari: Destinatario[]; modificato: number } | null>(null);
  const [errore, impostaErrore] = useState(false);
  useEffect(() => {
    (api.azione(chat, { a: 'info', id: m.id }) as Promise<{ destinatari?: unknown; modificato?: unknown }>).then(
      (r) =>
        impostaInfo({
          destinatari: (Array.isArray(r?.destinatari) ? r.destinatari : []).filter(
            (d): d is Destinatario => !!d && typeof d === 'object' && typeof (d as Destinatario).nome === 'string',
          ),
          modificato: typeof r?.modificato === 'number' ? r.modificato : 0,
        }),
      () => impostaErrore(true),
    );
  }, [chat, m.id]);
  const audio = ['vocale', 'videomessaggio', 'video'].includes((m.allegato as { tipo?: string } | null)?.tipo ?? '');
  const sezione = (titolo: string, chi: Destinatario[], campo: keyof Destinatario) =>
    chi.length > 0 && (
      <section key={titolo}>
        <h3 class="etichetta-sezione">{titolo}</h3>
        {chi.map((d) => (
          <p key={d.nome} class="riga-info">
            <span>{d.nome}</span>
            <span>{quando(d[campo] as number | boolean | null)}</span>
          </p>
        ))}
      </section>
    );
  const d = info?.destinatari ?? [];
  return (
    <Foglio titolo={t('Info messaggio')} chiudi={chiudi} classe="foglio-info">
      <h2>{t('Info messaggio')}</h2>
      <p class="anteprima-info">{anteprima(m)}</p>
      <p class="riga-info">
        <span>{t('Inviato')}</span>
        <span>
          {quando(m.ts ?? 0)}
          {info?.modificato ? ` · ${t('modificato {0}', quando(info.modificato))}` : ''}
        </span>
      </p>
      {errore && <p class="errore-riga">{t('Qualcosa non ha funzionato, riprova.')}</p>}
      {gruppo ? (
        <>
          {audio && sezione(t('Ascoltato da'), d.filter((x) => x.ascoltato), 'ascoltato')}
          {sezione(t('Letto da'), d.filter((x) => x.letto), 'letto')}
          {sezione(t('Consegnato a'), d.filter((x) => x.consegnato && !x.letto), 'consegnato')}
          {sezione(t('In attesa'), d.filter((x) => !x.consegnato), 'consegnato')}
        </>
      ) : (
        d.slice(0, 1).map((x) => (
          <div key={x.nome}>
            {audio && <p class="riga-info"><span>{t('Ascoltato')}</span><span>{quando(x.ascoltato)}</span></p>}
            <p class="riga-info"><span>{t('Letto')}</span><span>{quando(x.letto)}</span></p>
            <p class="riga-info"><span>{t('Consegnato')}</span><span>{quando(x.consegnato)}</span></p>
          </div>
        ))
      )}
      <p class="nota">{t('Conferme cifrate: le manda il telefono di chi riceve, solo a te. Chi spegne le conferme di lettura non mostra «letto».')}</p>
    </Foglio>
  );
}

// The search bar that replaces the header: results by the core's index, newest first.
export function RicercaInChat({ chat, chiudi, salta }: { chat: string; chiudi: () => void; salta: (id: string) => void }) {
  const [testo, impostaTesto] = useState('');
  const [risultati, impostaRisultati] = useState<string[]>([]);
  const [posizione, impostaPosizione] = useState(0);
  const campo = useRef<HTMLInputElement>(null);
  useEffect(() => campo.current?.focus(), []);
  useEffect(() => {
    const q = testo.trim();
    if (!q) {
      impostaRisultati([]);
      return;
    }
    let vivo = true;
    const timer = setTimeout(async () => {
      const r = (await api.azione(chat, { a: 'cerca', testo: q }).catch(() => null)) as { risultati?: { id?: unknown; chat?: unknown }[] } | null;
      if (!vivo) return;
      const ids = (Array.isArray(r?.risultati) ? r.risultati : [])
        .filter((x) => x && x.chat === chat && typeof x.id === 'string')
        .map((x) => x.id as string);
      impostaRisultati(ids);
      impostaPosizione(0);
      if (ids[0]) salta(ids[0]);
    }, 250);
    return () => {
      vivo = false;
      clearTimeout(timer);
    };
  }, [testo]);
  const vai = (verso: 1 | -1) => {
    if (!risultati.length) return;
    const n = (posizione + verso + risultati.length) % risultati.length;
    impostaPosizione(n);
    salta(risultati[n]);
  };
  return (
    <div class="ricerca-chat">
      <button class="icona-pulsante" aria-label={t('Chiudi la ricerca')} onClick={chiudi}>←</button>
      <input ref={campo} type="search" aria-label={t('Cerca nella chat')} placeholder={t('Cerca nella chat')} value={testo}
        onInput={(e) => impostaTesto((e.target as HTMLInputElement).value)} />
      <span class="contatore-ricerca">{testo.trim() ? (risultati.length ? `${posizione + 1}/${risultati.length}` : '0') : ''}</span>
      <button class="icona-pulsante" aria-label={t('Più vecchio')} onClick={() => vai(1)}>↑</button>
      <button class="icona-pulsante" aria-label={t('Più recente')} onClick={() => vai(-1)}>↓</button>
    </div>
  );
}

export function ChipArgomenti({ argomenti, filtro, scegli }: { argomenti: Argomento[]; filtro: string; scegli: (f: string) => void }) {
  const chip = (f: string, testo: string, n?: number) => (
    <button key={f || 'generale'} class="chip" aria-pressed={filtro === f} onClick={() => scegli(f)}>
      {testo}
      {n ? <span class="conteggio-chip"> {n}</span> : null}
    </button>
  );
  return (
    <div class="chips chips-argomenti" role="toolbar" aria-label={t('Argomenti')}>
      {chip('tutti', t('Tutti'))}
      {chip('', t('Generale'))}
      {argomenti.map((a) => chip(a.id, `${a.emoji ? `${a.emoji} ` : ''}${a.nome}${a.chiuso ? ' 🔒' : ''}`, a.nonLetti))}
    </div>
  );
}
