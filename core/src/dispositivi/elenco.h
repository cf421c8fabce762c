// The account's device list and unlinking.
#pragma once

#include "chiamata.h"

class Sessione;

namespace collega {

json::value dispositivi(Sessione& s, const Dati& d);
json::value scollega(Sessione& s, const Dati& d);

}  // namespace collega
