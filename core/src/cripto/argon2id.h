// Argon2id (RFC 9106), version 0x13, single-threaded in both builds.
#pragma once

#include <cstdint>

#include "cripto/bytes.h"

namespace cripto {

struct Argon2Params {
    std::uint32_t iterations;   // t
    std::uint32_t memory_kib;   // m
    std::uint32_t lanes;        // p
    std::size_t length;         // tag length in bytes
};

Bytes argon2id(ByteView password, ByteView salt, const Argon2Params& params, ByteView secret = {},
               ByteView associated_data = {});

}  // namespace cripto
