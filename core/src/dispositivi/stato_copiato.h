// The copy of the principal's state that a new device receives: without the principal's
// own credentials, keys and bookkeeping, with each chat's recent history only.
#pragma once

#include <boost/json/value.hpp>
#include <cstddef>

#include "archivio/stato_nucleo.h"

namespace collega {

inline constexpr std::size_t messaggi_copiati = 300;

boost::json::value stato_da_copiare(const archivio::StatoNucleo& stato);

}  // namespace collega
