// The copy of the principal's state that a new device receives: without the principal's
// own credentials, keys and bookkeeping, with each chat's recent history only.
#pragma once

#include <boost/json/value.hpp>
#include <cstddef>

#include "archivio/stato_nucleo.h"

namespace collega {

inline constexpr std::size_t messaggi_copiati = 300;
// The copy as JSON text stays within this: sealed and in Base64 it grows by a third, and
// the approval's body must stay under the server's 8 MiB.
inline constexpr std::size_t byte_copiati = 5u * 1024 * 1024 + 512 * 1024;

// Beyond the last 300 messages of each chat, the oldest messages of all chats are left
// out until the copy fits `byte_copiati`.
boost::json::value stato_da_copiare(const archivio::StatoNucleo& stato);

}  // namespace collega
