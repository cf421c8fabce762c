// English of the panels that start a conversation (new chat, new group, member picker,
// new community), and of the core texts they can show.
export const INGLESE_NUOVE: Record<string, string> = {
  'Nuova chat': 'New chat',
  'Nuovo gruppo': 'New group',
  'Scegli le persone e dai un nome al gruppo': 'Choose the people and name the group',
  'Dalla rubrica': 'From your contacts',
  "Al server va solo un frammento dell'impronta dei numeri": 'Only a fragment of the numbers’ fingerprint goes to the server',
  'Nessuno dei tuoi contatti usa ancora Orvena Chat.': 'None of your contacts uses Orvena Chat yet.',
  'Invita su Orvena Chat': 'Invite to Orvena Chat',
  'Più contatti': 'More contacts',
  'Cerca un contatto': 'Search a contact',
  Invita: 'Invite',
  'Oppure scrivi il numero di telefono (con il prefisso, per esempio +39) o il nome utente.':
    'Or type the phone number (with its country code, for example +39) or the user name.',
  '+39 333 123 4567 o @nome': '+39 333 123 4567 or @name',
  Cerca: 'Search',
  Ufficiale: 'Official',
  'Account ufficiale di Orvena': 'Official Orvena account',
  'È su Orvena Chat': 'Is on Orvena Chat',
  Scrivi: 'Message',
  'Nome del gruppo': 'Group name',
  'Famiglia, Squadra, …': 'Family, Team, …',
  'Nome, membri e messaggi viaggiano cifrati: il server non li vede.':
    'Name, members and messages travel encrypted: the server does not see them.',
  'Crea il gruppo{0}': 'Create group{0}',
  "{0} non può essere aggiunto per la sua privacy: gli abbiamo mandato il link d'invito in privato.":
    '{0} cannot be added because of their privacy settings: we sent them the invite link privately.',
  "{0} non possono essere aggiunti per la loro privacy: gli abbiamo mandato il link d'invito in privato.":
    '{0} cannot be added because of their privacy settings: we sent them the invite link privately.',
  "{0} non può essere aggiunto per la sua privacy: chiedi a un amministratore di mandargli il link d'invito.":
    '{0} cannot be added because of their privacy settings: ask an admin to send them the invite link.',
  "{0} non possono essere aggiunti per la loro privacy: chiedi a un amministratore di mandargli il link d'invito.":
    '{0} cannot be added because of their privacy settings: ask an admin to send them the invite link.',
  'Aggiungi con +39… o @nome': 'Add with +39… or @name',
  'Cerca le persone con il numero o il nome utente, oppure scrivi prima a qualcuno.':
    'Look people up by number or user name, or message someone first.',
  'Nuova community': 'New community',
  'Una community raccoglie più gruppi (classe, condominio, associazione) e ha un gruppo degli annunci dove scrivono solo gli amministratori.':
    'A community brings several groups together (a class, a building, a club) and has an announcement group where only admins write.',
  Nome: 'Name',
  Descrizione: 'Description',
  'Persone negli annunci': 'People in announcements',
  'Gruppi da collegare': 'Groups to link',
  'Crea la community': 'Create community',
  // Core texts these panels can show.
  'Dai un nome al gruppo': 'Give the group a name',
  'Scegli almeno una persona': 'Choose at least one person',
  'community non creata': 'community not created',
  'Gruppo non trovato': 'Group not found',
  'risposta del server non valida': 'invalid server answer',
  'Il contatto non è raggiungibile in questo momento.': 'The contact cannot be reached right now.',
};
