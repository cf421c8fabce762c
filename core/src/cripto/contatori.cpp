/*
 * Holds the one process-wide set of operation counters and zeroes it on request.
 */
#include "cripto/contatori.h"

#include <initializer_list>

namespace cripto {

void Counters::reset() {
    // Each counter is cleared separately, not all as one atomic step.
    for (auto* c : {&signatures, &verifications, &ed25519_bytes, &x25519_keys, &x25519, &kdf_calls, &hash_calls, &hashed_bytes, &aead_calls,
                    &aead_bytes})
        c->store(0, std::memory_order_relaxed);
}

Counters& counters() {
    static Counters c;
    return c;
}

}  // namespace cripto
