// The proxy commands. Requests go through the host's own network stack (the web view's,
// or the system's settings for curl), so the core has no proxy setting of its own.
#pragma once

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace trasporto {

inline constexpr const char* proxy_di_sistema = "Nel browser si usa il proxy del sistema";

json::value proxy_stato(Sessione&, const Dati&);
json::value proxy_imposta(Sessione&, const Dati&);
std::string proxy_prova(Nucleo&, const Dati&);

}  // namespace trasporto
