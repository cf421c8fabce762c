/*
 * Checks the SHA-2, HMAC and HKDF functions against known answers and against each other. Most
 * expected values come from hash.json, read through the vectors helpers: inputs are decoded from
 * hex and results are compared as hex text. The remaining tests cover what single vectors can't
 * show, namely feeding a hash in pieces, reusing a hasher and the length limits of HKDF.
 */
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "vectors.h"

using namespace cripto;

TEST(Hash, Sha2Vectors) {
    auto table = vectors::load("hash.json").as_object().at("sha");
    for (auto& c : vectors::cases(table, "sha256"))
        EXPECT_EQ(to_hex(sha256(vectors::hex(c, "in"))), vectors::text(c, "out"));
    for (auto& c : vectors::cases(table, "sha512"))
        EXPECT_EQ(to_hex(sha512(vectors::hex(c, "in"))), vectors::text(c, "out"));
}

TEST(Hash, IncrementalSha256MatchesOneShotAndRestarts) {
    Bytes data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    Sha256 hasher;
    ByteView view(data);
    // The pieces are 1, 65535 and 34464 bytes. The first leaves a 64-byte block unfinished, the
    // second completes it, and the third ends halfway through a block.
    hasher.update(view.first(1));
    hasher.update(view.subspan(1, 65535));
    hasher.update(view.subspan(65536));
    EXPECT_EQ(hasher.finish(), sha256(data));
    // finish() must leave the hasher as new: bytes kept from the first message would change this
    // digest.
    hasher.update(as_bytes("abc"));
    EXPECT_EQ(to_hex(hasher.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hash, HmacSha256Rfc4231) {
    auto table = vectors::load("hash.json");
    for (auto& c : vectors::cases(table, "hmac_sha256")) {
        std::string expected = vectors::text(c, "out");
        std::string mac = to_hex(hmac_sha256(vectors::hex(c, "key"), vectors::hex(c, "data")));
        EXPECT_EQ(mac.substr(0, expected.size()), expected);  // case 5 is truncated
    }
}

TEST(Hash, HmacEmptyKeyEqualsZeroKey) {
    EXPECT_EQ(hmac_sha256({}, as_bytes("x")), hmac_sha256(Bytes(32, 0), as_bytes("x")));
}

TEST(Hash, HkdfRfc5869) {
    auto table = vectors::load("hash.json");
    for (auto& c : vectors::cases(table, "hkdf_sha256")) {
        Bytes prk = hkdf_extract(vectors::hex(c, "salt"), vectors::hex(c, "ikm"));
        EXPECT_EQ(to_hex(prk), vectors::text(c, "prk"));
        EXPECT_EQ(to_hex(hkdf_expand(prk, vectors::hex(c, "info"), vectors::number(c, "len"))),
                  vectors::text(c, "okm"));
    }
}

TEST(Hash, HkdfRefusesBadLengths) {
    Bytes prk(32, 1);
    EXPECT_THROW(hkdf_expand(prk, {}, 0), CryptoError);
    // HKDF numbers its 32-byte blocks with one byte, so 255 * 32 = 8160 bytes is the longest
    // output.
    EXPECT_THROW(hkdf_expand(prk, {}, 255 * 32 + 1), CryptoError);
    EXPECT_EQ(hkdf_expand(prk, {}, 255 * 32).size(), 255u * 32);
    // The key to expand must be at least one SHA-256 output long, 32 bytes.
    EXPECT_THROW(hkdf_expand(Bytes(31, 1), {}, 32), CryptoError);
}
