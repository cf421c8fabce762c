// The media key provider: one key shared by the call, at the index the core answers (the
// MLS epoch modulo 16). The stock shared-key provider always writes index 0. A new key can
// decrypt at once, but this device keeps sending under the previous index for 20 s, so that
// devices still at the previous epoch hear no silence while they catch up.
import { BaseKeyProvider, createKeyMaterialFromString, KeyProviderEvent } from 'livekit-client';

export const PASSAGGIO_MS = 20_000;

export class FornitoreChiavi extends BaseKeyProvider {
  #passaggio?: ReturnType<typeof setTimeout>;
  #generazione = 0;

  constructor() {
    // Never ratchet, never give up on a key: a wrong frame only means a key change is under way.
    super({ sharedKey: true, ratchetWindowSize: 0, failureTolerance: -1 });
  }

  // The first key of a session: used for sending at once.
  async iniziale(chiave: string, indice: number): Promise<void> {
    const materiale = await createKeyMaterialFromString(chiave);
    this.onSetEncryptionKey(materiale, undefined, indice);
  }

  // A later key: readable now, used for sending after the passage.
  async cambia(chiave: string, indice: number): Promise<void> {
    const generazione = ++this.#generazione;
    const materiale = await createKeyMaterialFromString(chiave);
    if (generazione !== this.#generazione) return;
    this.emit(KeyProviderEvent.SetKey, { key: materiale, keyIndex: indice }, false);
    if (this.#passaggio !== undefined) clearTimeout(this.#passaggio);
    this.#passaggio = setTimeout(() => {
      this.#passaggio = undefined;
      if (generazione === this.#generazione) this.onSetEncryptionKey(materiale, undefined, indice);
    }, PASSAGGIO_MS);
  }

  chiudi(): void {
    this.#generazione++;
    if (this.#passaggio !== undefined) clearTimeout(this.#passaggio);
    this.#passaggio = undefined;
  }
}
