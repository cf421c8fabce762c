// Communities (an announcement group tying other groups together) and channels (a group
// where only admins write and subscribers join by link).
#pragma once

#include "nucleo/chiamata.h"

class Sessione;

namespace conversazioni {

json::value community_crea(Sessione& s, const Dati& d);
json::value community_aggiungi(Sessione& s, const Dati& d);
json::value canale_crea(Sessione& s, const Dati& d);

}  // namespace conversazioni
