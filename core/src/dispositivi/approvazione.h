// The principal's side of linking: reading a scanned link QR, approving the device (its
// id, certificate and the sealed link package, recorded before they are sent), refusing it.
#pragma once

#include "nucleo/chiamata.h"

class Sessione;

namespace collega {

inline constexpr const char* solo_principale = "I dispositivi si collegano dal telefono principale.";

json::value collega_leggi(Sessione& s, const Dati& d);
json::value collega_approva(Sessione& s, const Dati& d);
json::value collega_nega(Sessione& s, const Dati& d);

// Sends the recorded approval of a device again when its answer never came: true once the
// server has it (or none is pending); a final refusal drops the device and is thrown, an
// unknown outcome is thrown and kept.
bool invia_approvazione(Sessione& s, const std::string& dispositivo);

}  // namespace collega
