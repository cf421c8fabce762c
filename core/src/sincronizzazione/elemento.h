// One queue item applied, whatever it carries: conversations first (a Welcome, a commit,
// the kinds that change a chat), then the message kinds. The pass of synchronisation
// calls this for every item in order.
#pragma once

#include <string_view>

#include "chiamate/segnali.h"
#include "invio/ricezione_messaggi.h"
#include "messaggi/busta.h"

class Sessione;

namespace sincronizzazione {

struct Elemento {
    messaggi::Ricevuto ricevuto;
    messaggi::ApplicatoMessaggio messaggio;
    chiamate::Segnale chiamata;
};

Elemento applica_elemento(Sessione& s, std::string_view dati_base64);

}  // namespace sincronizzazione
