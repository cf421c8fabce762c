/*
 * Checks X25519 key agreement and Ed25519 signatures against one shared vector file, then with
 * generated keys and bad input. Agreement throws on any bad key. Verification draws a line: a
 * wrong or malformed signature answers false, while a public key of the wrong size throws.
 */
#include <gtest/gtest.h>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "fixed_random.h"
#include "vectors.h"

using namespace cripto;

TEST(X25519, Rfc7748AndWycheproofVectors) {
    auto table = vectors::load("curve25519.json");
    for (auto& c : vectors::cases(table, "x25519")) {
        Bytes priv = vectors::hex(c, "priv");
        // Some entries carry no public key, so that check is made only where one is given.
        if (c.as_object().contains("pub")) EXPECT_EQ(to_hex(x25519_public(priv)), vectors::text(c, "pub"));
        EXPECT_EQ(to_hex(x25519_derive(priv, vectors::hex(c, "peer"))), vectors::text(c, "shared"));
    }
}

TEST(X25519, RefusesSmallOrderPointsAndWrongSizes) {
    Bytes priv = x25519_generate().private_key;
    // Points of small order give an all-zero shared secret whatever the private key, so the other
    // side would contribute nothing; the derivation must throw instead of returning it.
    for (const char* point : {
             "0000000000000000000000000000000000000000000000000000000000000000",
             "0100000000000000000000000000000000000000000000000000000000000000",
             "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
             "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
             "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         })
        EXPECT_THROW(x25519_derive(priv, from_hex(point)), CryptoError) << point;
    Bytes pub = x25519_public(priv);
    EXPECT_THROW(x25519_derive(Bytes(31, 1), pub), CryptoError);
    EXPECT_THROW(x25519_derive(priv, Bytes(33, 1)), CryptoError);
    EXPECT_THROW(x25519_public(Bytes(0)), CryptoError);
}

TEST(X25519, GeneratedKeysAgreeAndComeFromTheGivenSource) {
    KeyPair a = x25519_generate(), b = x25519_generate();
    EXPECT_NE(a.private_key, b.private_key);
    EXPECT_EQ(x25519_derive(a.private_key, b.public_key), x25519_derive(b.private_key, a.public_key));
    // The private key is the source's bytes as drawn. Clamping would turn the first 0x42 into
    // 0x40, so this also shows that the stored key is not clamped.
    FixedRandom fixed(Bytes(32, 0x42));
    EXPECT_EQ(x25519_generate(fixed).private_key, Bytes(32, 0x42));
}

TEST(Ed25519, Rfc8032Vectors) {
    auto table = vectors::load("curve25519.json");
    for (auto& c : vectors::cases(table, "ed25519")) {
        Bytes seed = vectors::hex(c, "seed"), msg = vectors::hex(c, "msg"), sig = vectors::hex(c, "sig");
        Bytes pub = vectors::hex(c, "pub");
        EXPECT_EQ(ed25519_from_seed(seed).public_key, pub);
        // Ed25519 signing is deterministic, so the signature can be compared byte for byte.
        EXPECT_EQ(to_hex(ed25519_sign(seed, msg)), to_hex(sig));
        EXPECT_TRUE(ed25519_verify(pub, msg, sig));
    }
}

TEST(Ed25519, RejectsForgeriesAndMalformedInput) {
    KeyPair key = ed25519_generate();
    Bytes msg = to_bytes("orvena-chat/prova/v1|ciao");
    Bytes sig = ed25519_sign(key.private_key, msg);
    // Without a signature that verifies, the refusals below would prove nothing, so the test stops
    // here on failure.
    ASSERT_TRUE(ed25519_verify(key.public_key, msg, sig));

    Bytes other_msg = msg;
    other_msg.back() ^= 1;
    EXPECT_FALSE(ed25519_verify(key.public_key, other_msg, sig));
    // A signature is R followed by S, 32 bytes each: byte 0 alters R, while 40 and 63 alter S.
    for (std::size_t i : {std::size_t{0}, std::size_t{40}, std::size_t{63}}) {
        Bytes bad = sig;
        bad[i] ^= 0x80;
        EXPECT_FALSE(ed25519_verify(key.public_key, msg, bad)) << i;
    }
    EXPECT_FALSE(ed25519_verify(key.public_key, msg, ByteView(sig).first(63)));
    EXPECT_FALSE(ed25519_verify(key.public_key, msg, {}));
    EXPECT_FALSE(ed25519_verify(ed25519_generate().public_key, msg, sig));
    EXPECT_THROW(ed25519_verify(Bytes(31, 1), msg, sig), CryptoError);
    // The private key is the 32-byte seed, so a 64-byte one is refused.
    EXPECT_THROW(ed25519_sign(Bytes(64, 1), msg), CryptoError);
    EXPECT_THROW(ed25519_from_seed({}), CryptoError);
}
