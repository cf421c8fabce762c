// English table: Italian source text -> English, same placeholders.
export const INGLESE: Readonly<Record<string, string>> = {
  errore: 'error',
  'Apertura di Orvena Chat…': 'Opening Orvena Chat…',
  'Orvena Chat è pronta.': 'Orvena Chat is ready.',
  'Orvena Chat': 'Orvena Chat',
  'Nuovo messaggio': 'New message',
  'Automatico': 'Automatic',
  'Messaggi salvati': 'Saved messages',
  Tu: 'You',
  'Impossibile recuperare la chiave dell\'archivio da questo computer.':
    'Unable to retrieve the archive key from this computer.',
  'Orvena Chat è già aperta in un\'altra scheda di questo browser: usa quella.':
    'Orvena Chat is already open in another tab of this browser: use that one.',
  'Il file {0} non corrisponde all\'impronta pubblicata: la pagina non parte.':
    'The file {0} does not match the published fingerprint: the page will not start.',
  'Video non più disponibile: sceglilo di nuovo': 'Video no longer available: choose it again',
  'Video troppo grande (massimo 25 MB): dal browser non si comprime.':
    'Video too large (25 MB at most): the browser cannot compress it.',
  'Non disponibile nel browser': 'Not available in the browser',
  'Questo browser non mostra notifiche': 'This browser does not show notifications',
  'La trascrizione si fa dal telefono.': 'Transcription is done on the phone.',
  'Questo browser non traduce sul computer.': 'This browser does not translate on the computer.',
  'Non riconosco la lingua del messaggio.': 'I do not recognise the language of the message.',
  'Traduzione non riuscita.': 'Translation failed.',
  'Il messaggio è già in italiano.': 'The message is already in your language.',
  'Questo link non si può aprire.': 'This link cannot be opened.',
};

// Rows of (pattern, replacement) for texts produced by the core; each pattern must
// match the whole text.
export const MODELLI_INGLESE: ReadonlyArray<readonly [string, string]> = [];
