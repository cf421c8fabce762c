/*
 * Joins byte views into one buffer and clears secrets through OpenSSL.
 */
#include "cripto/bytes.h"

#include <openssl/crypto.h>

namespace cripto {

Bytes concat(std::initializer_list<ByteView> parts) {
    std::size_t total = 0;
    for (auto part : parts) total += part.size();
    Bytes out;
    // Reserving the sum up front means the inserts below never reallocate.
    out.reserve(total);
    for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

void wipe(std::span<std::uint8_t> secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace cripto
