// The account's device list as a pass sees it change (the queue answer's `dv`): notices of
// devices linked and unlinked; on the principal an unlinked device is marked for removal
// from the groups, which the linking step finishes.
#pragma once

#include <boost/json/array.hpp>
#include <string>

class Sessione;

namespace sincronizzazione {

void controlla_dispositivi(Sessione& s, const std::string& dv, boost::json::array& notifiche);

}  // namespace sincronizzazione
