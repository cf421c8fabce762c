// The page's single bridge: one ChatWeb, its call helpers and the operation groups.
import { finestraDalOspite, Integrazione } from './integrazione';
import { ChatWeb, EVENTO_SALVATAGGIO, avviaLavoratoreDaTesto } from './chat_web';
import { creaChiamate } from './chiamate';
import { creaGruppi } from './gruppi';
import { IMPRONTE } from './impronte';
import { leggiFileApp } from './file_app';
import { apriEsternoCon, guardiaLink, intercettaLink } from './link';
import { invocaNativo, SU_DESKTOP } from './nativo';
import { origineServer } from './server';

export { ErroreRisposta } from './errore';
export { SU_DESKTOP, invocaNativo, EVENTO_SALVATAGGIO };

export const integrazione = new Integrazione(invocaNativo, invocaNativo && typeof document !== 'undefined' ? finestraDalOspite() : undefined);

// The page's one timed pause: the bridge's polling, the sync loop, the link wait.
export const dorme = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export const chatWeb = new ChatWeb({
  invoca: invocaNativo,
  integrazione,
  impronte: IMPRONTE,
  leggiFile: leggiFileApp,
  avviaLavoratore: avviaLavoratoreDaTesto,
  dorme,
  locks: typeof navigator !== 'undefined' ? navigator.locks : undefined,
  origine: location.origin,
  salvataggio: (salvato) => window.dispatchEvent(new CustomEvent(EVENTO_SALVATAGGIO, { detail: salvato })),
});

const chiamate = creaChiamate(chatWeb);
export const { chiamaNucleo, comandoNucleo } = chiamate;

export const gruppi = creaGruppi(chatWeb, chiamate);
export const {
  api, apiCollega, apiGruppi, apiStorie, apiChat, apiBackup, apiUfficiali, apiTrasferimento,
  apiGrandi, apiTraduzione, apiSpazio, apiProxy,
} = gruppi;

// Every link the interface opens goes through this guard.
const apriEsterno = apriEsternoCon(invocaNativo);
export function apriLink(url: string): void {
  guardiaLink(url, new URL(origineServer()).hostname, apriEsterno);
}
export { apriEsterno };

if (invocaNativo) intercettaLink(apriLink);
