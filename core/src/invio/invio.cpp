#include "invio/invio.h"

#include <boost/json.hpp>

#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"

namespace messaggi {

json::object invia_messaggio(Sessione& s, const std::string& chat_id, json::object payload) {
    if (!payload.contains("id")) payload["id"] = nuovo_id(s.nucleo().casuale());
    if (!payload.contains("ts")) payload["ts"] = s.nucleo().orologio().adesso_ms();
    invia_payload(s, chat_id, payload);
    json::object m{{"id", payload["id"]},
                   {"mio", true},
                   {"da", s.stato().id.value_or("")},
                   {"tipo", payload["t"]},
                   {"testo", stringa_di(payload, "testo")},
                   {"ts", payload["ts"]},
                   {"stato", 1},
                   {"scade", 0},
                   {"allegato", payload.contains("allegato") ? payload["allegato"] : nullptr}};
    memorizza(s, chat_id, m);
    s.salva();
    return m;
}

}  // namespace messaggi
