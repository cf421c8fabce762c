// My privacy settings and the rule, kept on the server, of who may add me to groups.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "archivio/stato_nucleo.h"
#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace contatti {

inline constexpr const char* impostazioni_non_valide = "impostazioni non valide";
inline constexpr std::size_t max_liste = 3000;
inline constexpr std::size_t max_ammessi = 5000;

// A privacy record of valid modes and account lists within the limit; nullopt otherwise.
std::optional<archivio::Privacy> privacy_da_json(const boost::json::value& v);
boost::json::value privacy_in_json(const archivio::Privacy& p);

std::string imposta_privacy(Nucleo& n, const Argomenti& a);

// Posts the group rule and the contacts it admits when they differ from what was last
// posted; a failure is not reported (the next attempt posts it again).
void invia_regola_gruppi(Sessione& s);

}  // namespace contatti
