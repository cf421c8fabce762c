// The end of a synchronisation pass for conversations: the one device whose turn it is
// removes members who left, undoes what a member had no right to do, adds back members
// who restored a backup; then the join requests waiting on the server.
#pragma once

#include <boost/json/array.hpp>

class Sessione;

namespace conversazioni {

// `richieste`: the queue answer's `rg` was non-zero. Answers the notifications to show.
// What cannot be done now (no network, a conflict) stays for the next pass.
boost::json::array fine_passo(Sessione& s, bool richieste);

}  // namespace conversazioni
