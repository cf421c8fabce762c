/*
 * Wraps raw 32-byte keys in OpenSSL key objects for the length of one call, then derives, signs or
 * verifies with them. Key pairs start from random bytes or a given seed, and the public half is
 * computed from the private half. Malformed keys end in a CryptoError, while a signature that does
 * not match is returned as false. Agreements, X25519 public-key derivations, signatures and
 * verifications also add to the shared counters before doing their work.
 */
#include "cripto/curve25519.h"

#include <openssl/err.h>

#include "cripto/compare.h"
#include "cripto/contatori.h"
#include "cripto/openssl_handles.h"

namespace cripto {

using detail::check;
using detail::own;
using detail::Owned;

namespace {

// X25519 and Ed25519 both use 32-byte raw keys, so one length check serves both types and reports
// a wrong size with the caller's message.
Owned<EVP_PKEY> private_key(int type, ByteView raw, const char* what) {
    if (raw.size() != 32) throw CryptoError(what);
    return own(EVP_PKEY_new_raw_private_key(type, nullptr, raw.data(), raw.size()), what);
}

Owned<EVP_PKEY> public_key(int type, ByteView raw, const char* what) {
    if (raw.size() != 32) throw CryptoError(what);
    return own(EVP_PKEY_new_raw_public_key(type, nullptr, raw.data(), raw.size()), what);
}

Bytes raw_public(EVP_PKEY* key) {
    Bytes out(32);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t length = out.size();
    check(EVP_PKEY_get_raw_public_key(key, out.data(), &length), "chiave pubblica non leggibile");
    return out;
}

}  // namespace

KeyPair x25519_generate(RandomSource& random) {
    KeyPair pair;
    // Any 32 bytes will do: X25519 clamps the scalar itself when it is used, so the stored key
    // stays unclamped.
    pair.private_key = random.bytes(x25519_key_size);
    pair.public_key = x25519_public(pair.private_key);
    return pair;
}

Bytes x25519_public(ByteView priv) {
    count(counters().x25519_keys);
    auto key = private_key(EVP_PKEY_X25519, priv, "chiave privata X25519 non valida");
    return raw_public(key.get());
}

Bytes x25519_derive(ByteView priv, ByteView peer_public) {
    count(counters().x25519);
    auto key = private_key(EVP_PKEY_X25519, priv, "chiave privata X25519 non valida");
    auto peer = public_key(EVP_PKEY_X25519, peer_public, "chiave pubblica X25519 non valida");
    auto ctx = own(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), "memoria esaurita");
    check(EVP_PKEY_derive_init(ctx.get()), "accordo X25519 non riuscito");
    check(EVP_PKEY_derive_set_peer(ctx.get(), peer.get()), "chiave pubblica X25519 non valida");
    Bytes shared(x25519_key_size);
    std::size_t length = shared.size();
    // OpenSSL already fails on an all-zero result; the explicit check keeps that
    // guarantee independent of the library version.
    check(EVP_PKEY_derive(ctx.get(), shared.data(), &length), "chiave pubblica X25519 non valida");
    // Compared in constant time, so the check does not reveal through timing how the shared secret
    // begins.
    if (length != x25519_key_size || constant_time_equal(shared, Bytes(x25519_key_size, 0))) {
        wipe(shared);
        throw CryptoError("chiave pubblica X25519 non valida");
    }
    return shared;
}

bool x25519_public_unusable(ByteView pub) {
    // The points of order 1, 2, 4 and 8, and p-1, p, p+1 (non-canonical forms of 0 and 1),
    // compared with the unused top bit cleared, as X25519 itself ignores it.
    static const std::uint8_t small_order[][32] = {
        {0},
        {1},
        {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae, 0x16, 0x56, 0xe3, 0xfa, 0xf1, 0x9f, 0xc4, 0x6a,
         0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32, 0xb1, 0xfd, 0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00},
        {0x5f, 0x9c, 0x95, 0xbc, 0xa3, 0x50, 0x8c, 0x24, 0xb1, 0xd0, 0xb1, 0x55, 0x9c, 0x83, 0xef, 0x5b,
         0x04, 0x44, 0x5c, 0xc4, 0x58, 0x1c, 0x8e, 0x86, 0xd8, 0x22, 0x4e, 0xdd, 0xd0, 0x9f, 0x11, 0x57},
        {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
        {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    };
    // A wrong length is an answer here, not an exception, and it also keeps the indexing below in
    // range.
    if (pub.size() != x25519_key_size) return true;
    for (const auto& point : small_order) {
        bool same = true;
        // Only the last byte is masked. A key of 0xed, thirty 0xff and a final 0xff gives 0xff &
        // 0x7f = 0x7f at i = 31, so it matches the sixth row although its top bit is set.
        for (std::size_t i = 0; i < x25519_key_size; ++i)
            same &= (i == 31 ? (pub[i] & 0x7f) : pub[i]) == point[i];
        if (same) return true;
    }
    return false;
}

KeyPair ed25519_generate(RandomSource& random) {
    Bytes seed = random.bytes(ed25519_seed_size);
    return ed25519_from_seed(seed);
}

KeyPair ed25519_from_seed(ByteView seed) {
    auto key = private_key(EVP_PKEY_ED25519, seed, "seme Ed25519 non valido");
    // The private half is the seed itself, so it can be handed straight back to ed25519_sign.
    return {Bytes(seed.begin(), seed.end()), raw_public(key.get())};
}

Bytes ed25519_sign(ByteView seed, ByteView message) {
    count(counters().signatures);
    // Signing hashes the message once for the nonce and once for the challenge: 100 bytes of
    // message add 200 here, but only 100 when verifying.
    count(counters().ed25519_bytes, 2 * message.size());
    auto key = private_key(EVP_PKEY_ED25519, seed, "seme Ed25519 non valido");
    auto ctx = own(EVP_MD_CTX_new(), "memoria esaurita");
    // No digest is named because Ed25519 does its own hashing. For the same reason the whole
    // message goes into a single EVP_DigestSign call instead of updates.
    check(EVP_DigestSignInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr),
          "firma Ed25519 non riuscita");
    Bytes signature(ed25519_signature_size);
    std::size_t length = signature.size();
    check(EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()),
          "firma Ed25519 non riuscita");
    return signature;
}

bool ed25519_verify(ByteView pub, ByteView message, ByteView signature) {
    count(counters().verifications);
    count(counters().ed25519_bytes, message.size());
    // Parsed before the signature's length is looked at, so a malformed key throws even when the
    // signature is malformed too.
    auto key = public_key(EVP_PKEY_ED25519, pub, "chiave pubblica Ed25519 non valida");
    if (signature.size() != ed25519_signature_size) return false;
    auto ctx = own(EVP_MD_CTX_new(), "memoria esaurita");
    check(EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key.get(), nullptr),
          "verifica Ed25519 non riuscita");
    int ok = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                              message.size());
    // A rejected signature can leave entries in OpenSSL's per-thread error queue; clearing them
    // keeps a later failure from being blamed on this one.
    ERR_clear_error();
    // Only 1 means valid; 0 and negative results both become false.
    return ok == 1;
}

}  // namespace cripto
