/*
 * Fills buffers with random bytes from OpenSSL through one process-wide source, built on first
 * use.
 */
#include "cripto/random.h"

#include <climits>
#include <openssl/rand.h>

namespace cripto {

Bytes RandomSource::bytes(std::size_t count) {
    Bytes out(count);
    fill(out);
    return out;
}

namespace {

class OpenSslRandom final : public RandomSource {
public:
    void fill(std::span<std::uint8_t> out) override {
        while (!out.empty()) {
            // RAND_bytes takes an int count, so a larger buffer is filled in pieces of at most
            // INT_MAX bytes.
            int chunk = out.size() > INT_MAX ? INT_MAX : static_cast<int>(out.size());
            if (RAND_bytes(out.data(), chunk) != 1)
                throw CryptoError("generatore casuale non disponibile");
            out = out.subspan(static_cast<std::size_t>(chunk));
        }
    }
};

}  // namespace

RandomSource& system_random() {
    static OpenSslRandom source;
    return source;
}

}  // namespace cripto
