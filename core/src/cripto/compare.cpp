/*
 * Compares byte strings with CRYPTO_memcmp, whose running time does not depend on their contents.
 */
#include "cripto/compare.h"

#include <openssl/crypto.h>

namespace cripto {

bool constant_time_equal(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace cripto
