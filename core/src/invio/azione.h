// `azione`: the one entry point for actions on messages and chats. Each action is a row of
// a table (name, function); other names give "azione non valida".
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace messaggi {

inline constexpr const char* messaggio_non_trovato = "Messaggio non trovato";

// An action on `chat` with the fields of `dati`.
using Azione = json::value (*)(Sessione& s, const std::string& chat, const json::object& dati);

std::string azione(Nucleo& n, const Argomenti& a);

// The actions that upload files take the lock only around their parts.
std::string inoltra(Nucleo& n, const std::string& chat, const json::object& d);

// The stored message `id` of the chat ("Messaggio non trovato" otherwise).
json::object& messaggio_della_chat(Sessione& s, const std::string& chat, const std::string& id);
json::object& chat_esistente(Sessione& s, const std::string& chat);

// The actions, by file.
json::value az_testo(Sessione& s, const std::string& chat, const json::object& d);
json::value az_reazione(Sessione& s, const std::string& chat, const json::object& d);
json::value az_elimina_me(Sessione& s, const std::string& chat, const json::object& d);
json::value az_elimina_tutti(Sessione& s, const std::string& chat, const json::object& d);
json::value az_modifica(Sessione& s, const std::string& chat, const json::object& d);
json::value az_stella(Sessione& s, const std::string& chat, const json::object& d);
json::value az_ascoltato(Sessione& s, const std::string& chat, const json::object& d);
json::value az_info(Sessione& s, const std::string& chat, const json::object& d);
json::value az_stellati(Sessione& s, const std::string& chat, const json::object& d);

json::value az_fissa_chat(Sessione& s, const std::string& chat, const json::object& d);
json::value az_silenzia(Sessione& s, const std::string& chat, const json::object& d);
json::value az_archivia(Sessione& s, const std::string& chat, const json::object& d);
json::value az_non_letta(Sessione& s, const std::string& chat, const json::object& d);
json::value az_preferita(Sessione& s, const std::string& chat, const json::object& d);
json::value az_blocca_chat(Sessione& s, const std::string& chat, const json::object& d);
json::value az_codice_bloccate(Sessione& s, const std::string& chat, const json::object& d);
json::value az_nascondi_bloccate(Sessione& s, const std::string& chat, const json::object& d);
json::value az_prova_codice(Sessione& s, const std::string& chat, const json::object& d);
json::value az_sfondo(Sessione& s, const std::string& chat, const json::object& d);
json::value az_foto_sfondo(Sessione& s, const std::string& chat, const json::object& d);
json::value az_suono(Sessione& s, const std::string& chat, const json::object& d);
json::value az_svuota(Sessione& s, const std::string& chat, const json::object& d);
json::value az_salvati(Sessione& s, const std::string& chat, const json::object& d);
json::value az_lista_salva(Sessione& s, const std::string& chat, const json::object& d);
json::value az_lista_elimina(Sessione& s, const std::string& chat, const json::object& d);

}  // namespace messaggi
