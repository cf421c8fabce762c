// English of calls: the call log and the texts a call ends with.
export const INGLESE_CHIAMATE: Readonly<Record<string, string>> = {
  Perse: 'Missed',
  Persa: 'Missed',
  Rifiutata: 'Declined',
  Annullata: 'Cancelled',
  Occupato: 'Busy',
  'In corso': 'Ongoing',
  'In uscita': 'Outgoing',
  'In arrivo': 'Incoming',
  'Nessuna chiamata persa': 'No missed calls',
  'Nessuna chiamata per ora. Avvia una chiamata dalla chat o dal tasto in alto.':
    'No calls yet. Start a call from a chat or with the button at the top.',
  'Chiamate cifrate end-to-end. Il registro resta solo su questo telefono.':
    'Calls are end-to-end encrypted. The log stays on this phone only.',
  'Chiamata da link': 'Call from a link',
  'Nessuna risposta': 'No answer',
  'Chiamata persa': 'Missed call',
  'Chiamata rifiutata': 'Call declined',
  '{0} ha rifiutato': '{0} declined',
  "{0} è occupato in un'altra chiamata": '{0} is busy in another call',
  'Chiamata terminata': 'Call ended',
  'Chiamata non riuscita': 'Call failed',
  'Chiamata interrotta: rete assente': 'Call interrupted: no network',
  'Risposto su un altro dispositivo': 'Answered on another device',
};
