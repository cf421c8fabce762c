// What arrives of the message kinds: new messages, receipts, listened marks, reactions,
// deletions and edits by their authors, votes, live positions and pins, each applied to
// the chat of its group when the group's rules allow the sender.
#pragma once

#include <string>

#include "messaggi/busta.h"

class Sessione;

namespace messaggi {

struct ApplicatoMessaggio {
    bool noto = false;        // one of the message kinds
    std::string chat;         // where it went
    std::string nuovo;        // id of a new message stored, when one was
    std::string reazione;     // the emoji of a reaction to one of the user's messages
};

ApplicatoMessaggio applica_messaggio(Sessione& s, const Ricevuto& r);

// A message deleted for everybody keeps its id and time, and nothing of what it said:
// text, attachment (with its local file), quote, rich content and search entry go.
void svuota_messaggio(Sessione& s, const std::string& chat, json::object& m);

}  // namespace messaggi
