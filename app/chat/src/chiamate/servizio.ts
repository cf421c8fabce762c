// The page's one call layer and media session, wired to the core, the host and the log.
import { t } from '../lingua/lingua';
import { api, apiGruppi, chatWeb } from '../ponte';
import { origineServer } from '../ponte/server';
import { iniziaAttivita } from '../comuni/attivita';
import { impostazioni } from '../shell/impostazioni';
import { DiagnosiChiamata } from './diagnosi';
import { SessioneLiveKit } from './sessione';
import { StratoChiamate } from './strato';
import { ToniAudio } from './toni';

export interface InfoChat {
  nome: string;
  foto?: string;
  gruppo: boolean;
}

// The chat list the shell holds, read when a call needs a chat's name and photo.
let infoChat: (id: string) => InfoChat | undefined = () => undefined;
let nomeProprio = () => '';
export function collegaShell(chat: (id: string) => InfoChat | undefined, nome: () => string): void {
  infoChat = chat;
  nomeProprio = nome;
}

const avvisi = new Set<(testo: string) => void>();
export function ascoltaAvvisi(f: (testo: string) => void): () => void {
  avvisi.add(f);
  return () => void avvisi.delete(f);
}

const dopo = (ms: number, f: () => void) => {
  const id = setTimeout(f, ms);
  return () => clearTimeout(id);
};

const diagnosi = new DiagnosiChiamata({
  log: (riga) => impostazioni.diagnostica(riga),
  // Fire and forget: text, so no preflight; the answer is never read.
  invia: (corpo) =>
    void fetch(`${origineServer()}/v1/diag/chiamata`, {
      method: 'POST', body: corpo, headers: { 'content-type': 'text/plain' }, keepalive: true, mode: 'no-cors',
    }).catch(() => {}),
  consenso: () => impostazioni.diagnosiChiamate(),
  adesso: () => Date.now(),
  ogni: (ms, f) => {
    const id = setInterval(f, ms);
    return () => clearInterval(id);
  },
  dopo,
});

export const sessione = new SessioneLiveKit({
  azione: (chat, dati) => api.azione(chat, dati),
  urlE2ee: () => chatWeb.urlE2ee,
  riga: (testo) => diagnosi.riga(testo),
  avviaDiagnosi: (diag, cid) => diagnosi.avviaInvio(diag, cid),
  nomeProprio: () => nomeProprio(),
  avviso: (testo) => avvisi.forEach((f) => f(testo)),
  t,
});

export const strato = new StratoChiamate({
  azione: (chat, dati) => api.azione(chat, dati),
  pubblica: (chat, x) => apiGruppi.speciale(chat, x),
  chat: (id) => infoChat(id),
  sessione,
  toni: new ToniAudio(),
  diagnosi,
  descrizione: () => `desktop, pagina ${document.visibilityState}, ${navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0] ?? 'browser'}`,
  attivita: iniziaAttivita,
  dopo,
  adesso: () => Date.now(),
  t,
});
sessione.collega(strato);
