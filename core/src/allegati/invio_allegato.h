// Sending an attachment: the file is encrypted under a fresh key, the ciphertext uploaded
// outside the archive lock (25 MB must not hold up everything else), then the clear copy
// is kept and the "allegato" message goes out through the one sending path.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>

#include "cripto/bytes.h"
#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace allegati {

struct Nuovo {
    std::string chat;
    std::string tipo;
    std::string nome;
    std::string mime;
    cripto::Bytes dati;
    std::string didascalia;
    bool una_volta = false;
    std::optional<std::int64_t> durata;  // ms
    std::string anteprima;               // base64 JPEG
    std::optional<boost::json::array> onda;
    std::string argomento;
    std::string cita;  // id of the quoted message
    bool inoltrato = false;
    std::int64_t inoltri = 0;
};

// The sending result (`id`, `ts`, `stato`).
boost::json::object invia(Nucleo& n, Nuovo a);

// The devices that will fetch an upload to this chat: every leaf of its group but this
// device's own, at least 1.
std::int64_t dispositivi_destinatari(Sessione& s, const boost::json::object& chat);

// The bytes of a call: handed beside the JSON (web facade) or Base64 in `campo`.
cripto::Bytes dati_della_chiamata(Nucleo& n, const std::optional<std::string>& base64);

// The interface's three ways in: the method, the command, and `azione` "allegato".
std::string invia_allegato(Nucleo& n, const Argomenti& a);
std::string invia_allegato_comando(Nucleo& n, const Dati& d);
std::string azione_allegato(Nucleo& n, const std::string& chat, const boost::json::object& d);

}  // namespace allegati
