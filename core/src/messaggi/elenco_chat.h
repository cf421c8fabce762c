// What the interface reads of the chats: the chat list (`elenco_chat`), one chat's
// messages (`messaggi`, with the read receipt), and the disappearing timer.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace messaggi {

// The list entry of a chat (also the head of `messaggi`).
json::object voce_chat(Sessione& s, const std::string& id, const json::object& chat);
// A stored message as the conversation view reads it.
json::object messaggio_vista(Sessione& s, const json::object& messaggio);

std::string elenco_chat(Nucleo& n, const Argomenti& a);
std::string messaggi(Nucleo& n, const Argomenti& a);
std::string imposta_timer(Nucleo& n, const Argomenti& a);

}  // namespace messaggi
