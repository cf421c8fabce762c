// The actions that look through the chats: full-text search over the local index, a
// chat's media, links and documents, and the groups shared with a contact.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "nucleo/chiamata.h"

class Sessione;

namespace messaggi {

inline constexpr std::size_t max_risultati = 200;

json::value az_cerca(Sessione& s, const std::string& chat, const json::object& d);
json::value az_media(Sessione& s, const std::string& chat, const json::object& d);
json::value az_gruppi_comuni(Sessione& s, const std::string& chat, const json::object& d);

}  // namespace messaggi
