// The send operations of the interface: a text (method and command with options), a
// special message (poll, event, position...), votes, live-position updates, pinned
// messages, and the typing signal.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace messaggi {

// The summary text of a special message, for clients and notifications.
std::string sommario_speciale(const json::object& x);

std::string invia_testo(Nucleo& n, const Argomenti& a);
std::string scrivendo(Nucleo& n, const Argomenti& a);
json::value invia_testo_comando(Sessione& s, const Dati& d);
json::value invia_speciale(Sessione& s, const Dati& d);
json::value vota(Sessione& s, const Dati& d);
json::value posizione_agg(Sessione& s, const Dati& d);
json::value fissa(Sessione& s, const Dati& d);

}  // namespace messaggi
