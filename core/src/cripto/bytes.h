// Byte strings and the one error type of the cryptographic layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace cripto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Wrong sizes, failed checks, malformed encodings: always this, never a crash or garbage.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline Bytes to_bytes(std::string_view text) {
    auto view = as_bytes(text);
    return {view.begin(), view.end()};
}

Bytes concat(std::initializer_list<ByteView> parts);

// Overwrites secrets before their memory is released or reused.
void wipe(std::span<std::uint8_t> secret);

}  // namespace cripto
