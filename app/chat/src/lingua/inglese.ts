// English table: Italian source text -> English, same placeholders.
export const INGLESE: Readonly<Record<string, string>> = {
  errore: 'error',
  'Apertura di Orvena Chat…': 'Opening Orvena Chat…',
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
  'Link non valido': 'Invalid link',
  Chiudi: 'Close',
  'Aprire un sito esterno?': 'Open an external site?',
  'Il link porta fuori da Orvena, su:': 'The link leads outside Orvena, to:',
  "Aprilo solo se ti fidi di chi te l'ha mandato. Orvena non ti chiederà mai password o codici tramite un link.":
    'Open it only if you trust whoever sent it to you. Orvena will never ask you for passwords or codes through a link.',
  Annulla: 'Cancel',
  Apri: 'Open',
  Sezioni: 'Sections',
  Chat: 'Chats',
  Storie: 'Stories',
  Chiamate: 'Calls',
  Profilo: 'Profile',
  'Questa parte di Orvena Chat non è ancora disponibile in questa versione.':
    'This part of Orvena Chat is not available in this version yet.',
  'Scegli una chat a sinistra. I messaggi sono cifrati end-to-end: nemmeno Orvena può leggerli.':
    'Choose a chat on the left. Messages are end-to-end encrypted: not even Orvena can read them.',
  'Collega questo computer': 'Link this computer',
  'Questo computer non è ancora collegato a un account. Il collegamento con il telefono arriva con la prossima versione.':
    'This computer is not linked to an account yet. Linking with the phone comes with the next version.',
  'Orvena Chat è bloccata': 'Orvena Chat is locked',
  Sblocca: 'Unlock',
  'Invita amici': 'Invite friends',
  'Richiesta mandata: entri nel gruppo appena un amministratore apre Orvena Chat.':
    'Request sent: you join the group as soon as an admin opens Orvena Chat.',
  'Per sicurezza i codici di accesso a un computer si inquadrano solo da Orvena Chat › Profilo › Accedi a Orvena Social. Se qualcuno ti ha mandato questo codice o ti ha chiesto di inquadrarlo, è una truffa: non fare nulla.':
    'For your safety, computer sign-in codes are scanned only from Orvena Chat › Profile › Sign in to Orvena Social. If someone sent you this code or asked you to scan it, it is a scam: do nothing.',
  'Qualcosa non ha funzionato, riprova.': 'Something went wrong, try again.',
  'Questo dispositivo è stato scollegato dal telefono principale.': 'This device was unlinked from the main phone.',
};

// Rows of (pattern, replacement) for texts produced by the core; each pattern must
// match the whole text.
export const MODELLI_INGLESE: ReadonlyArray<readonly [string, string]> = [];
