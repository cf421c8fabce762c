// On-device translation with the browser's own language detector and translator.
interface Rilevatore {
  detect(testo: string): Promise<{ detectedLanguage: string }[]>;
}
interface Traduttore {
  translate(testo: string): Promise<string>;
}
interface ApiTraduzione {
  LanguageDetector?: { create(): Promise<Rilevatore> };
  Translator?: { create(o: { sourceLanguage: string; targetLanguage: string }): Promise<Traduttore> };
}

const api = globalThis as unknown as ApiTraduzione;

export function traduzioneDisponibile(): boolean {
  return typeof api.Translator?.create === 'function' && typeof api.LanguageDetector?.create === 'function';
}

export async function traduci(testo: string, verso: string): Promise<Record<string, unknown>> {
  if (!traduzioneDisponibile()) return { errore: 'Questo browser non traduce sul computer.' };
  try {
    const rilevatore = await api.LanguageDetector!.create();
    const da = (await rilevatore.detect(testo))[0]?.detectedLanguage;
    if (!da || da === 'und') return { errore: 'Non riconosco la lingua del messaggio.' };
    if (da === verso) return { testo, da };
    const traduttore = await api.Translator!.create({ sourceLanguage: da, targetLanguage: verso });
    return { testo: await traduttore.translate(testo), da };
  } catch {
    return { errore: 'Traduzione non riuscita.' };
  }
}
