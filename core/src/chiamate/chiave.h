// The media key of a call: for a chat call exported from the chat's MLS group at its
// current epoch (label "orvena-chat/chiamata", the call id as context), with the epoch
// modulo 16 as key index; for a link call 32 random bytes, index 0.
#pragma once

#include <boost/json/object.hpp>
#include <string>

class Sessione;

namespace chiamate {

namespace json = boost::json;

// `cid`, `chiave` (base64), `indice`, `epoch`; "Non fai più parte di questa chat" when the
// device no longer holds the chat's group.
json::object chiave_chat(Sessione& s, const json::object& chat, const std::string& cid);

// A link key: base64url without padding, 43 characters.
std::string nuova_chiave_link(Sessione& s);

}  // namespace chiamate
