// Page-level desktop integration: traces, the unread counter, downloads, notifications.
import { tNucleo } from '../lingua/lingua';
import { daBase64 } from './base64';
import type { Invoca } from './nativo';

export interface Finestra {
  haFuoco(): boolean;
  visibile(): boolean;
}

const finestraDocumento: Finestra = {
  haFuoco: () => document.hasFocus(),
  visibile: () => document.visibilityState === 'visible',
};

// On the desktop the host tells the page where its window stands (the web engine keeps the
// document visible and focused even when the window is hidden); until it has, the
// document's own state stands.
export function finestraDalOspite(bersaglio: EventTarget = document): Finestra {
  let stato: { visibile: boolean; attiva: boolean } | null = null;
  bersaglio.addEventListener('orvena-nativo:finestra', (e) => {
    try {
      const d = JSON.parse(String((e as CustomEvent).detail));
      if (typeof d?.visibile === 'boolean' && typeof d?.attiva === 'boolean') stato = { visibile: d.visibile, attiva: d.attiva };
    } catch {
      // not the host's
    }
  });
  return {
    haFuoco: () => (stato ? stato.attiva : finestraDocumento.haFuoco()),
    visibile: () => (stato ? stato.visibile : finestraDocumento.visibile()),
  };
}

export interface ScaricoGrande {
  scrivi(b64: string): Promise<void>;
  chiudi(): Promise<string | undefined>;  // the saved file's path on the desktop
  scarta(): Promise<void>;
}

function scaricaNelBrowser(blob: Blob, nome: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = nome;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 30_000);
}

export class Integrazione {
  readonly #invoca: Invoca | null;
  readonly #finestra: Finestra;
  #tracce: boolean;
  #ultimoContatore: number | null = null;

  constructor(invoca: Invoca | null, finestra: Finestra = finestraDocumento) {
    this.#invoca = invoca;
    this.#finestra = finestra;
    this.#tracce = invoca !== null;
  }

  get suDesktop(): boolean {
    return this.#invoca !== null;
  }

  tracciaNativa(testo: string): void {
    if (!this.#tracce || !this.#invoca) return;
    this.#invoca('prova_evento', { testo }).catch(() => {
      this.#tracce = false;
    });
  }

  async aggiornaContatore(n: number): Promise<void> {
    if (!this.#invoca || n === this.#ultimoContatore) return;
    this.#ultimoContatore = n;
    this.tracciaNativa(`contatore ${n}`);
    try {
      await this.#invoca('contatore', { n });
    } catch {
      if (this.#ultimoContatore === n) this.#ultimoContatore = null;
    }
  }

  // On the desktop a saved file is shown in its folder, not opened: a file from someone
  // else opens only through `apriScaricato`, after the page asked the user.
  async salvaScaricato(nome: string, b64: string, mime: string): Promise<string | undefined> {
    if (this.#invoca) {
      const percorso = String(await this.#invoca('salva_file', { nome, b64 }));
      await this.#invoca('apri_percorso', { percorso });
      return percorso;
    }
    scaricaNelBrowser(new Blob([daBase64(b64)], { type: mime }), nome);
    return undefined;
  }

  // A large file written as its pieces arrive: on the desktop into the downloads folder
  // through the host (one piece at a time, never the whole file in the page); in a
  // browser the pieces are collected and offered as a download at the end.
  async apriScaricoGrande(nome: string, mime: string): Promise<ScaricoGrande> {
    const invoca = this.#invoca;
    if (invoca) {
      const id = String(await invoca('grande_apri', { nome }));
      return {
        scrivi: async (b64) => void (await invoca('grande_scrivi', { id, b64 })),
        chiudi: async () => {
          const percorso = String(await invoca('grande_chiudi', { id }));
          await invoca('apri_percorso', { percorso });
          return percorso;
        },
        scarta: async () => void (await invoca('grande_scarta', { id }).catch(() => {})),
      };
    }
    let parti: Uint8Array<ArrayBuffer>[] = [];
    return {
      scrivi: async (b64) => void parti.push(daBase64(b64)),
      chiudi: async () => {
        scaricaNelBrowser(new Blob(parti, { type: mime }), nome);
        parti = [];
        return undefined;
      },
      scarta: async () => void (parti = []),
    };
  }

  // The file itself, once the user confirmed (programs and scripts are only shown).
  async apriScaricato(percorso: string): Promise<void> {
    if (this.#invoca) await this.#invoca('apri_percorso', { percorso, apri: true });
  }

  mostraNotifica(titolo: string, testo: string, chat: string, forza = false): void {
    const nascosta = !this.#finestra.visibile();
    if (this.#invoca) {
      if (!forza && this.#finestra.haFuoco() && !nascosta) return;
      // Core texts, translated as such: a peer's text is shown as written, "{0}" included.
      const tt = tNucleo(titolo);
      const tx = tNucleo(testo);
      this.tracciaNativa(`notifica ${tt} · ${tx}`);
      this.#invoca('notifica', { titolo: tt, testo: tx, chat }).catch(() => {});
      return;
    }
    if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
    if (!forza && !nascosta) return;
    try {
      const n = new Notification(tNucleo(titolo), { body: tNucleo(testo), tag: chat || 'orvena', icon: 'icona.png' });
      n.onclick = () => {
        window.focus();
        n.close();
      };
    } catch {
      // notifications are a courtesy
    }
  }
}
