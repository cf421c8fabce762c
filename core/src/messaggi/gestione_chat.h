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

// The archive file holding an attachment's clear bytes: named by its message's id.
std::string file_allegato(const std::string& id_messaggio);
// Removes that file when the device has it (and the id is of the right form).
void togli_allegato(Sessione& s, const std::string& id_messaggio);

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
