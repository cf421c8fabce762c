// What arrives for conversations: joining from a Welcome, a commit's membership changes
// checked against the group's rules, and the payload kinds that change a chat (name,
// timer, picture, settings, leaving, re-joining after a restore).
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "messaggi/busta.h"
#include "mls/gruppo.h"

class Sessione;

namespace conversazioni {

inline constexpr std::size_t max_gruppi_rientro = 1000;

// The chat of a group this device just joined, made or made active again: a 1:1 chat is
// named after its contact until the contact's profile arrives; a Welcome to a 1:1 group
// from a blocked account is dropped with its group. The chat id; "" when dropped.
std::string dopo_welcome(Sessione& s, const mls::Gruppo& gruppo);

// A commit just merged: a line for each member who came or went, the join order, and
// what the committer had no right to do, noted so that the first admin undoes it at the
// end of the pass. A commit that removed this device makes the chat inactive.
void dopo_commit(Sessione& s, const messaggi::Ricevuto& r);

// The conversation kinds ("nome_chat", "timer", "foto_gruppo", "gruppo_info", "esco",
// "rientro", "ripristino"): applied when the group's rules allow the sender. False for
// every other kind.
bool applica_payload(Sessione& s, const messaggi::Ricevuto& r);

// One queue item as far as conversations go: a Welcome is joined, a commit or payload
// applied as above. Other payloads are left to the caller (in `r`).
messaggi::Ricevuto ricevi(Sessione& s, std::string_view dati_base64);

// After restoring chats from a backup: asks the other members of each group, through the
// 1:1 chats, to add this device back ("rientro"), and says so in each group.
void chiedi_rientro(Sessione& s, const std::vector<std::string>& gruppi_hex);

}  // namespace conversazioni
