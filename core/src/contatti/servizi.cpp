/*
 * Forwards single requests to the server through the session and returns the answers without
 * inspecting them or touching the stored state.
 */
#include "contatti/servizi.h"

#include <boost/json.hpp>

#include "nucleo/nucleo.h"

namespace contatti {

// Starts from the Nucleo and obtains the session through bloccato, unlike the actions below, which
// are handed one.
std::string registra_push(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        return s.server_api().chiama("/v1/push", json::object{{"piattaforma", a.stringa(0)}, {"token", a.stringa(1)}});
    });
}

json::value az_accetta_invito(Sessione& s, const std::string&, const json::object& d) {
    // From an invitation link: "@" and a user name, or the inviter's code.
    return s.server_api().chiama("/v1/inviti/accetta", json::object{{"da", stringa_di(d, "da")}});
}

json::value az_inviti(Sessione& s, const std::string&, const json::object&) { return s.server_api().leggi("/v1/inviti"); }

// The chat id and data are left unnamed because they are unused; they keep the signature common to
// the four actions.
json::value az_drive_codice(Sessione& s, const std::string&, const json::object&) {
    return s.server_api().chiama("/v1/drive/codice", json::object{});
}

json::value az_social_codice(Sessione& s, const std::string&, const json::object&) {
    return s.server_api().chiama("/v1/social/codice", json::object{});
}

}  // namespace contatti
