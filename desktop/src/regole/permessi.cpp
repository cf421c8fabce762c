#include "regole/permessi.h"

#include "identita.h"

namespace orvena::desktop {

bool permesso_concesso(std::string_view origine, Richiesta richiesta) {
    // Qt gives the origin with or without the trailing slash.
    if (origine.ends_with('/')) origine.remove_suffix(1);
    if (origine != origine_app) return false;
    return richiesta != Richiesta::altro;
}

}  // namespace orvena::desktop
