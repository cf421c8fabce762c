// The page's end of the core worker: numbered requests, one answer each, in any order.
export interface LavoratoreMinimo {
  postMessage(messaggio: unknown, trasferisci: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
}

export class CanaleLavoratore {
  #lavoratore: LavoratoreMinimo;
  #contatore = 0;
  #attese = new Map<number, (r: string) => void>();

  constructor(lavoratore: LavoratoreMinimo) {
    this.#lavoratore = lavoratore;
    lavoratore.onmessage = (e) => {
      const { id, r } = (e.data ?? {}) as { id?: number; r?: string };
      const risolvi = this.#attese.get(id as number);
      if (!risolvi) return;
      this.#attese.delete(id as number);
      risolvi(String(r));
    };
  }

  richiestaLavoratore(campi: Record<string, unknown>, trasferisci: Transferable[] = []): Promise<string> {
    const id = ++this.#contatore;
    return new Promise((risolvi) => {
      this.#attese.set(id, risolvi);
      this.#lavoratore.postMessage({ ...campi, id }, trasferisci);
    });
  }
}
