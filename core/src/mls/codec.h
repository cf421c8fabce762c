// The TLS presentation language as RFC 9420 uses it: big-endian integers and vectors
// with a variable-length (QUIC-style) length prefix of 1, 2 or 4 bytes.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "cripto/bytes.h"

namespace mls {

using cripto::Bytes;
using cripto::ByteView;

// Malformed encodings: truncated data, a non-minimal or reserved length prefix, bytes left over.
class ErroreCodifica : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most elements any decoded list may hold, and so the widest tree (in leaves) that
// decoding accepts: what one structure can cost is bounded before it is checked.
inline constexpr std::size_t elementi_massimi = std::size_t{1} << 16;

class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    // The length prefix alone: 1, 2 or 4 bytes for values below 2^6, 2^14, 2^30.
    void varint(std::size_t v);
    // opaque data<V>
    void vector(ByteView data);
    void raw(ByteView data) { out_.insert(out_.end(), data.begin(), data.end()); }
    // A vector of structures: f writes the elements, the prefix gets their total length.
    template <class F>
    void vector_of(F&& f) {
        Writer inner;
        f(inner);
        vector(inner.bytes());
    }

    const Bytes& bytes() const { return out_; }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
};

class Reader {
public:
    explicit Reader(ByteView data) : data_(data) {}
    Reader(Bytes&&) = delete;  // a reader over a temporary would dangle
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::size_t varint();
    Bytes vector();
    ByteView raw(std::size_t count);
    // The body of a vector of structures, to be read element by element until empty.
    Reader vector_reader() { return Reader(raw(varint())); }

    bool empty() const { return data_.empty(); }
    std::size_t remaining() const { return data_.size(); }
    void expect_end() const;

private:
    ByteView data_;
};

}  // namespace mls
