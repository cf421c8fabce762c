// Byte strings and the one error type of the cryptographic layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace cripto {

// Overwrites secrets before their memory is released or reused.
void wipe(std::span<std::uint8_t> secret);

// Every byte string is wiped when its memory goes back (and when a vector grows out of
// it): keys, secrets and plaintexts leave nothing behind in freed heap memory, copies
// and temporaries included.
template <class T>
struct Wiping : std::allocator<T> {
    using value_type = T;
    Wiping() = default;
    template <class U>
    Wiping(const Wiping<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = Wiping<U>;
    };
    void deallocate(T* p, std::size_t n) {
        wipe({reinterpret_cast<std::uint8_t*>(p), n * sizeof(T)});
        std::allocator<T>::deallocate(p, n);
    }
    friend bool operator==(const Wiping&, const Wiping&) { return true; }
};

using Bytes = std::vector<std::uint8_t, Wiping<std::uint8_t>>;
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

}  // namespace cripto
