#include "mls/codec.h"

namespace mls {

void Writer::u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
}

void Writer::u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
}

void Writer::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
}

void Writer::varint(std::size_t v) {
    if (v < (1u << 6)) {
        u8(static_cast<std::uint8_t>(v));
    } else if (v < (1u << 14)) {
        u16(static_cast<std::uint16_t>(0x4000 | v));
    } else if (v < (1u << 30)) {
        u32(static_cast<std::uint32_t>(0x80000000u | v));
    } else {
        throw cripto::CryptoError("vettore MLS troppo lungo");
    }
}

void Writer::vector(ByteView data) {
    varint(data.size());
    raw(data);
}

}  // namespace mls
