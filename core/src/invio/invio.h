// A message the user writes, sent and kept: the one path for every text or attachment
// that leaves this device as the user's message.
#pragma once

#include <boost/json/object.hpp>
#include <string>

class Sessione;

namespace messaggi {

namespace json = boost::json;

// Sends the payload ("testo" or "allegato"; `id` and `ts` set when absent) and keeps it in
// the chat as the user's message, accepted by the server. A refusal stores nothing and
// is thrown. Answers the stored message.
json::object invia_messaggio(Sessione& s, const std::string& chat_id, json::object payload);

}  // namespace messaggi
