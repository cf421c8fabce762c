// The notifications a pass returns: made from what arrived (a new message, a reaction to
// one of the user's), then finished by the chat's and the account's settings, so that a
// locked chat reveals nothing and previews follow the privacy setting.
#pragma once

#include <boost/json/object.hpp>
#include <string>

class Sessione;

namespace sincronizzazione {

namespace json = boost::json;

inline constexpr const char* nuovo_messaggio = "Nuovo messaggio";
inline constexpr const char* nome_app = "Orvena Chat";

// A new message `m` of the chat; an empty object when it calls for none (the user's own).
json::object per_messaggio(Sessione& s, const std::string& chat, const json::object& m);
// Someone reacted to one of the user's messages with `emoji`.
json::object per_reazione(Sessione& s, const std::string& chat, const std::string& chi, const std::string& emoji);
// A notice about the account (devices): no chat.
json::object di_account(const std::string& testo);

// The chat's lock, mute and sound, the sender's "without sound", the preview setting.
void finisci(Sessione& s, json::object& notifica);

}  // namespace sincronizzazione
