// The principal's side of linking: reading a scanned link QR, approving the device (its
// id, certificate and the sealed link package), refusing it.
#pragma once

#include "chiamata.h"

class Sessione;

namespace collega {

inline constexpr const char* solo_principale = "I dispositivi si collegano dal telefono principale.";

json::value collega_leggi(Sessione& s, const Dati& d);
json::value collega_approva(Sessione& s, const Dati& d);
json::value collega_nega(Sessione& s, const Dati& d);

}  // namespace collega
