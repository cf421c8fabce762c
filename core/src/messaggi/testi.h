// Texts the core writes about messages: the one-line preview (chat list, notifications,
// search results) and the disappearing-timer lines.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

namespace messaggi {

std::string anteprima(const boost::json::object& messaggio);

// "2 giorni", "1 ora", "25 ore", "1500 minuti"... and, under a minute, "30 secondi".
std::string durata_timer(std::int64_t secondi);
// The system line of a timer change, by the user (`chi` empty) or by someone named.
std::string riga_timer(const std::string& chi, std::int64_t secondi);

}  // namespace messaggi
