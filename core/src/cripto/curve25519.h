// X25519 key agreement (RFC 7748) and Ed25519 signatures (RFC 8032).
// Private keys are the 32-byte raw forms: the X25519 scalar, the Ed25519 seed.
#pragma once

#include "cripto/bytes.h"
#include "cripto/random.h"

namespace cripto {

constexpr std::size_t x25519_key_size = 32;
constexpr std::size_t ed25519_seed_size = 32;
constexpr std::size_t ed25519_public_size = 32;
constexpr std::size_t ed25519_signature_size = 64;

struct KeyPair {
    Bytes private_key;
    Bytes public_key;
};

KeyPair x25519_generate(RandomSource& random = system_random());
Bytes x25519_public(ByteView private_key);
// Refuses public keys of small order, whose shared secret would be all zeros.
Bytes x25519_derive(ByteView private_key, ByteView peer_public);
// A key of the wrong length, or one of the points of small order (in any of their
// encodings): no agreement with it would be secret.
bool x25519_public_unusable(ByteView peer_public);

KeyPair ed25519_generate(RandomSource& random = system_random());
KeyPair ed25519_from_seed(ByteView seed);
Bytes ed25519_sign(ByteView seed, ByteView message);
// False for a bad signature (of any length); CryptoError for a malformed public key.
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace cripto
