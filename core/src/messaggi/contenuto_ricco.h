// Rich content (`x` of a text message): the one set of rules that decides what a sender
// sends and what a receiver keeps. Texts are cut to their limits; anything that breaks a
// rule (a missing or out-of-range value, a link of another scheme, an unknown kind) makes
// the whole object fail.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>

namespace messaggi {

namespace json = boost::json;

struct ContestoRicco {
    bool chat_con_bot = false;     // mini-app data may be sent only to bots
    bool diretta_ammessa = false;  // a live stream announcement: channels, from admins
};

// Preview images travel inline as JPEG; larger ones are dropped from the link.
inline constexpr std::size_t max_immagine_anteprima = 150'000;

// The normalised object, or nullopt when it fails.
std::optional<json::object> normalizza_ricco(const json::value& x, const ContestoRicco& contesto);

// "https://" (or "http://" when `anche_http`) and at most `massimo` characters, without
// spaces or controls.
bool url_ammesso(std::string_view url, bool anche_http, std::size_t massimo = 2000);

}  // namespace messaggi
