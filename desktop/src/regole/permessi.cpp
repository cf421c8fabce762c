#include "regole/permessi.h"

namespace orvena::desktop {

bool permesso_concesso(std::string_view origine, Richiesta richiesta) {
    // Qt gives the origin with or without the trailing slash.
    if (origine != "orvena://app" && origine != "orvena://app/") return false;
    return richiesta != Richiesta::altro;
}

}  // namespace orvena::desktop
