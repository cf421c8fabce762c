// The call actions of `azione`: placing, answering, declining and ending calls (each a
// signal sent in the chat), the media key and the meeting server's token, link calls,
// and the history.
#pragma once

#include <boost/json.hpp>
#include <string>

class Sessione;

namespace chiamate {

namespace json = boost::json;

json::value az_chiama(Sessione& s, const std::string& chat, const json::object& d);
json::value az_rispondi(Sessione& s, const std::string& chat, const json::object& d);
json::value az_rifiuta(Sessione& s, const std::string& chat, const json::object& d);
json::value az_occupato(Sessione& s, const std::string& chat, const json::object& d);
json::value az_fine_chiamata(Sessione& s, const std::string& chat, const json::object& d);
json::value az_in_corso(Sessione& s, const std::string& chat, const json::object& d);
json::value az_chiave_chiamata(Sessione& s, const std::string& chat, const json::object& d);
json::value az_token_chiamata(Sessione& s, const std::string& chat, const json::object& d);
json::value az_link_chiamata(Sessione& s, const std::string& chat, const json::object& d);
json::value az_entra_link(Sessione& s, const std::string& chat, const json::object& d);
json::value az_chiamate_attese(Sessione& s, const std::string& chat, const json::object& d);
json::value az_chiudi_aperte(Sessione& s, const std::string& chat, const json::object& d);
json::value az_registro(Sessione& s, const std::string& chat, const json::object& d);
json::value az_registro_cancella(Sessione& s, const std::string& chat, const json::object& d);
json::value az_nomi(Sessione& s, const std::string& chat, const json::object& d);

}  // namespace chiamate
