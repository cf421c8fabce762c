/*
 * Checks Argon2id tags against known answers, including the optional secret and associated data,
 * and that parameters out of range throw instead of being adjusted.
 */
#include <gtest/gtest.h>

#include "cripto/argon2id.h"
#include "cripto/encoding.h"
#include "vectors.h"

using namespace cripto;

TEST(Argon2id, Rfc9106AndReferenceVectors) {
    auto table = vectors::load("argon2id.json");
    for (auto& c : table.as_array()) {
        // The order is passes, memory in KiB, lanes and tag length; the brace lists in the next
        // test follow it too.
        Argon2Params params{static_cast<std::uint32_t>(vectors::number(c, "t")),
                            static_cast<std::uint32_t>(vectors::number(c, "m_kib")),
                            static_cast<std::uint32_t>(vectors::number(c, "p")),
                            static_cast<std::size_t>(vectors::number(c, "len"))};
        Bytes tag = argon2id(vectors::hex(c, "password"), vectors::hex(c, "salt"), params,
                             vectors::hex(c, "secret"), vectors::hex(c, "ad"));
        EXPECT_EQ(to_hex(tag), vectors::text(c, "tag"));
    }
}

// Each call spoils one value of a small valid set: 1 pass, 64 KiB, 1 lane, a 32-byte tag and a
// 16-byte salt. The memory case gives 4 KiB, below Argon2's minimum of 8 KiB per lane.
TEST(Argon2id, RefusesInvalidParameters) {
    Bytes password = to_bytes("1234"), salt(16, 2);
    EXPECT_THROW(argon2id(password, Bytes(7, 2), {1, 64, 1, 32}), CryptoError);  // salt too short
    EXPECT_THROW(argon2id(password, salt, {0, 64, 1, 32}), CryptoError);          // no passes
    EXPECT_THROW(argon2id(password, salt, {1, 4, 1, 32}), CryptoError);           // too little memory
    EXPECT_THROW(argon2id(password, salt, {1, 64, 0, 32}), CryptoError);          // no lanes
    EXPECT_THROW(argon2id(password, salt, {1, 64, 1, 3}), CryptoError);           // tag too short
}
