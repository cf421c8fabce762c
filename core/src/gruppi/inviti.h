// Invitation links: making and revoking them, joining through one, and the join requests
// that reach the group's admins. Only the invite id reaches the server; the secret stays
// with the devices holding the link, so the server cannot forge a request's proof.
#pragma once

#include <boost/json/array.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "gruppi/chat_gruppo.h"
#include "cripto/bytes.h"
#include "nucleo/chiamata.h"

class Sessione;

namespace conversazioni {

inline constexpr const char* link_non_valido = "Link d'invito non valido";
inline constexpr const char* deep_link_gruppo = "divodidira://gruppo/";

struct LinkInvito {
    std::string id;         // 32 lowercase hex
    cripto::Bytes segreto;  // 16 bytes
};

// The server's address + "/g/", or the deep-link form, then id + "#" + secret.
std::optional<LinkInvito> leggi_link(std::string_view link, std::string_view server);
std::string scrivi_link(std::string_view server, const std::string& id, cripto::ByteView segreto);

// Lowercase hex SHA-256 of secret | "|orvena-chat/invito/v1|" id "|" account "|" | secret.
std::string prova(cripto::ByteView segreto, const std::string& id, const std::string& account);

// A new invite of the group, registered on the server and kept in the chat: its link.
std::string nuovo_invito(Sessione& s, const ChatGruppo& g);

// Sends the person the group's link in the 1:1 chat (made when missing); false when that
// fails (the user may not make links, the person cannot be reached).
bool invita_in_privato(Sessione& s, const ChatGruppo& g, const std::string& persona);

// The pass's join-request step: each request for an invite of this device with a proof
// that checks out is taken from the server and either granted at once or, in groups that
// want approval, kept in the chat's `richieste` with a notification (answered). A forged
// proof is deleted; a request this device cannot judge is left for the others.
json::array elabora_richieste(Sessione& s);

json::value invito_crea(Sessione& s, const Dati& d);
json::value invito_revoca(Sessione& s, const Dati& d);
json::value invito_entra(Sessione& s, const Dati& d);
json::value richiesta_decidi(Sessione& s, const Dati& d);

}  // namespace conversazioni
