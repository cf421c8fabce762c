// What calls share with the rest of the interface: the call and video-call icons (line
// paths in a 24-unit box) and handing a call link on with its invitation text.
import { t } from '../lingua/lingua';
import { chatWeb } from '../ponte';

export const ICONA_CHIAMA = 'M5 4h4l2 5l-3 2a11 11 0 0 0 5 5l2-3l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 6a2 2 0 0 1 2-2';
export const ICONA_VIDEO = 'M3 7h12v10H3zM15 10l6-3v10l-6-3';

const INVITO_LINK = 'Entra nella chiamata cifrata su Orvena Chat: ';

// On the desktop the host copies the text to the clipboard.
export function condividiLink(url: string): Promise<unknown> {
  return chatWeb.condividi({ testo: `${t(INVITO_LINK)}${url}` }).catch(() => {});
}
