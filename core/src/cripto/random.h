// The secure random source. Key generation takes it as a parameter so that tests
// (and the core's own injected source) decide where randomness comes from.
#pragma once

#include "cripto/bytes.h"

namespace cripto {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void fill(std::span<std::uint8_t> out) = 0;
    Bytes bytes(std::size_t count);
};

// The operating system's generator through OpenSSL (crypto.getRandomValues in WebAssembly).
RandomSource& system_random();

}  // namespace cripto
