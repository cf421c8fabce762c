// Writing the TLS presentation language as RFC 9420 uses it: big-endian integers and
// vectors with a variable-length (QUIC-style) length prefix.
#pragma once

#include <cstdint>

#include "cripto/bytes.h"

namespace mls {

using cripto::Bytes;
using cripto::ByteView;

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

    const Bytes& bytes() const { return out_; }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
};

}  // namespace mls
