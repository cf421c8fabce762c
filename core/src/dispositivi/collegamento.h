// The new device's side of linking: start (the QR), the wait for the principal's answer
// with the archive lock released, the opening of the link package, cancelling.
#pragma once

#include <cstdint>
#include <string>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace collega {

inline constexpr std::int64_t durata_ms = 300000;
inline constexpr std::int64_t attesa_massima_s = 25;
inline constexpr std::int64_t attesa_predefinita_s = 20;

json::value collega_inizia(Sessione& s, const Dati& d);
std::string collega_attendi(Nucleo& n, const Dati& d);
json::value collega_annulla(Sessione& s, const Dati& d);

}  // namespace collega
