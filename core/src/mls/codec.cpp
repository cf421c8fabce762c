/*
 * Turns integers and length-prefixed byte strings into big-endian bytes and back. Wider writers
 * are built from narrower ones, and on the reading side every read ends in Reader::raw, which
 * checks the length and moves the view forward, so truncation is detected in one place.
 */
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
        // The top two bits tell the reader the size of the prefix: a length of 100 goes out as
        // 0x4064.
        u16(static_cast<std::uint16_t>(0x4000 | v));
    } else if (v < (1u << 30)) {
        u32(static_cast<std::uint32_t>(0x80000000u | v));
    } else {
        throw ErroreCodifica("vettore MLS troppo lungo");
    }
}

void Writer::vector(ByteView data) {
    varint(data.size());
    raw(data);
}

// The result points into the buffer being read, so it is valid only as long as that buffer.
ByteView Reader::raw(std::size_t count) {
    if (count > data_.size()) throw ErroreCodifica("messaggio MLS troncato");
    auto out = data_.first(count);
    data_ = data_.subspan(count);
    return out;
}

std::uint8_t Reader::u8() { return raw(1)[0]; }

std::uint16_t Reader::u16() {
    auto b = raw(2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

std::uint32_t Reader::u32() {
    auto b = raw(4);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::uint64_t Reader::u64() {
    // Read in its own statement because the order of two u32() calls in one expression is
    // unspecified.
    std::uint64_t high = u32();
    return high << 32 | u32();
}

std::size_t Reader::varint() {
    std::uint8_t first = u8();
    switch (first >> 6) {
        case 0: return first;
        case 1: {
            std::size_t v = (std::size_t{first} & 0x3f) << 8 | u8();
            // A value below 64 fits the one-byte form, so 0x40 0x3f is refused and a length has
            // one encoding.
            if (v < (1u << 6)) throw ErroreCodifica("lunghezza MLS non minima");
            return v;
        }
        case 2: {
            std::size_t v = (std::size_t{first} & 0x3f) << 24;
            v |= std::size_t{u8()} << 16;
            v |= std::size_t{u8()} << 8;
            v |= u8();
            if (v < (1u << 14)) throw ErroreCodifica("lunghezza MLS non minima");
            return v;
        }
        default: throw ErroreCodifica("lunghezza MLS non valida");
    }
}

Bytes Reader::vector() {
    auto data = raw(varint());
    return Bytes(data.begin(), data.end());
}

void Reader::expect_end() const {
    if (!data_.empty()) throw ErroreCodifica("dati in eccesso nel messaggio MLS");
}

}  // namespace mls
