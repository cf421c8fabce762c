// The account's dealings with the server's other services: the push token, friend
// invitations, and one-time codes for the storage and social services. Each passes the
// server's answer through.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace contatti {

std::string registra_push(Nucleo& n, const Argomenti& a);

// Actions with an empty chat id: "accetta_invito" (`da`), "inviti", "drive_codice",
// "social_codice".
boost::json::value az_accetta_invito(Sessione& s, const std::string& chat, const boost::json::object& d);
boost::json::value az_inviti(Sessione& s, const std::string& chat, const boost::json::object& d);
boost::json::value az_drive_codice(Sessione& s, const std::string& chat, const boost::json::object& d);
boost::json::value az_social_codice(Sessione& s, const std::string& chat, const boost::json::object& d);

}  // namespace contatti
