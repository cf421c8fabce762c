// Call signals that arrive in a chat, applied to the call history by synchronisation and
// returned to the page as call events. A signal from this account's other device never
// rings: a call placed on the phone is recorded as this account's own, and an answer or a
// decline made there ends the ringing here.
#pragma once

#include <boost/json/object.hpp>
#include <optional>

#include "messaggi/busta.h"

class Sessione;

namespace chiamate {

namespace json = boost::json;

struct Segnale {
    std::optional<json::object> evento;    // for the page (none: nothing to ring or end)
    std::optional<json::object> notifica;  // a missed call
};

// Whether the item is a call signal (then applied, whatever came of it).
bool e_segnale(const messaggi::Ricevuto& r);
Segnale applica_segnale(Sessione& s, const messaggi::Ricevuto& r);

}  // namespace chiamate
