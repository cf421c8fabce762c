// Pre-shared keys in the key schedule (RFC 9420, section 8.4).
#pragma once

#include <vector>

#include "mls/strutture.h"

namespace mls {

struct PskNota {
    PreSharedKeyID id;
    Bytes valore;
};

// psk_secret for the PSKs in order; all zeros for none.
Bytes psk_secret(const std::vector<PskNota>& psks);

}  // namespace mls
