/*
 * Checks AES-GCM sealing and opening, first against a table of known answers and then with inputs
 * that must be refused. Refusal means a CryptoError, so no plaintext is ever returned for altered
 * input.
 */
#include <gtest/gtest.h>

#include "cripto/aead.h"
#include "cripto/encoding.h"
#include "vectors.h"

using namespace cripto;

TEST(AesGcm, GcmSpecificationVectors) {
    auto table = vectors::load("aes_gcm.json");
    for (auto& c : table.as_array()) {
        Bytes key = vectors::hex(c, "key"), nonce = vectors::hex(c, "nonce"), aad = vectors::hex(c, "aad");
        Bytes pt = vectors::hex(c, "pt"), ct = vectors::hex(c, "ct");
        // Entries not marked ok are only opened, since what they test is the refusal of a
        // ciphertext that does not authenticate.
        if (c.as_object().at("ok").as_bool()) {
            EXPECT_EQ(to_hex(aes_gcm_seal(key, nonce, aad, pt)), to_hex(ct));
            EXPECT_EQ(aes_gcm_open(key, nonce, aad, ct), pt);
        } else {
            EXPECT_THROW(aes_gcm_open(key, nonce, aad, ct), CryptoError);
        }
    }
}

TEST(AesGcm, RefusesBadKeysNoncesAndTamperedInput) {
    Bytes key(32, 7), nonce(12, 9), aad = to_bytes("intestazione");
    Bytes sealed = aes_gcm_seal(key, nonce, aad, to_bytes("messaggio segreto"));

    for (std::size_t size : {0, 15, 17, 24, 31, 33})
        EXPECT_THROW(aes_gcm_seal(Bytes(size, 1), nonce, aad, {}), CryptoError) << size;
    for (std::size_t size : {0, 8, 11, 13, 16})
        EXPECT_THROW(aes_gcm_open(key, Bytes(size, 1), aad, sealed), CryptoError) << size;
    // 15 bytes cannot even hold the 16-byte tag, so this tests the length check; the next line
    // cuts a full message by one byte.
    EXPECT_THROW(aes_gcm_open(key, nonce, aad, ByteView(sealed).first(15)), CryptoError);
    EXPECT_THROW(aes_gcm_open(key, nonce, aad, ByteView(sealed).first(sealed.size() - 1)), CryptoError);
    EXPECT_THROW(aes_gcm_open(key, nonce, to_bytes("altra"), sealed), CryptoError);
    EXPECT_THROW(aes_gcm_open(Bytes(16, 7), nonce, aad, sealed), CryptoError);
    // One bit is flipped at either end, each time in a fresh copy. The unaltered message must
    // still open afterwards.
    for (std::size_t i : {std::size_t{0}, sealed.size() - 1}) {
        Bytes tampered = sealed;
        tampered[i] ^= 1;
        EXPECT_THROW(aes_gcm_open(key, nonce, aad, tampered), CryptoError) << i;
    }
    EXPECT_EQ(aes_gcm_open(key, nonce, aad, sealed), to_bytes("messaggio segreto"));
}
