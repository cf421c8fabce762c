// Commands on whole chats: storage space and automatic downloads, export, deletion, and
// the saved-messages chat.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "archivio/stato_nucleo.h"
#include "nucleo/chiamata.h"

class Sessione;

namespace messaggi {

inline constexpr const char* chat_non_trovata_comando = "Chat non trovata";

// Removes the clear copy of a message's attachment when the device has it.
void togli_allegato(Sessione& s, const boost::json::object& messaggio);

// The saved-messages chat, made on first use.
boost::json::object& chat_dei_salvati(archivio::StatoNucleo& stato);

// The export's file name: "Chat " + name + ".txt", without path separators or controls.
std::string nome_esportazione(const std::string& nome_chat);

json::value spazio(Sessione& s, const Dati& d);
json::value libera_spazio(Sessione& s, const Dati& d);
json::value imposta_scarica(Sessione& s, const Dati& d);
json::value rete(Sessione& s, const Dati& d);
json::value esporta_chat(Sessione& s, const Dati& d);
json::value elimina_chat(Sessione& s, const Dati& d);

}  // namespace messaggi
