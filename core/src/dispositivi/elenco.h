// The account's device list and unlinking.
#pragma once

#include <cstddef>
#include <string>

#include "nucleo/chiamata.h"

class Sessione;

namespace collega {

json::value dispositivi(Sessione& s, const Dati& d);
// On the principal the device's token is revoked, then it is removed from every group; a
// removal not accepted now leaves the device marked (`togli` in `collegamenti`, still in
// `dispositivi_noti`) for the next pass.
json::value scollega(Sessione& s, const Dati& d);

// Removes the device from the groups that still hold it: how many could not be done now.
std::size_t togli_dai_gruppi(Sessione& s, const std::string& id);
// The device's entry becomes a removal still to finish (the linking step's); it stays
// among the known devices until then.
void segna_da_togliere(Sessione& s, const std::string& id);
// Forgets the device: its `collegamenti` entry and its place among the known devices.
void dimentica_dispositivo(Sessione& s, const std::string& id);

}  // namespace collega
