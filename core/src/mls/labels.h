// The labelled cryptographic operations of RFC 9420 (section 5) for cipher suite
// MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "cripto/bytes.h"
#include "cripto/hpke.h"
#include "cripto/random.h"

namespace mls {

using cripto::Bytes;
using cripto::ByteView;

constexpr std::size_t hash_size = 32;  // Nh of SHA-256

Bytes ref_hash(std::string_view label, ByteView value);
Bytes expand_with_label(ByteView secret, std::string_view label, ByteView context, std::uint16_t length);
Bytes derive_secret(ByteView secret, std::string_view label);
Bytes derive_tree_secret(ByteView secret, std::string_view label, std::uint32_t generation,
                         std::uint16_t length);

Bytes sign_with_label(ByteView signature_seed, std::string_view label, ByteView content);
bool verify_with_label(ByteView signature_public, std::string_view label, ByteView content,
                       ByteView signature);
// The same over content given in pieces, joined once into the labelled input.
bool verify_with_label(ByteView signature_public, std::string_view label, std::initializer_list<ByteView> content,
                       ByteView signature);

struct HpkeCiphertext {
    Bytes kem_output;
    Bytes ciphertext;
};

HpkeCiphertext encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                  ByteView plaintext,
                                  cripto::RandomSource& random = cripto::system_random());
// EncryptWithLabel to many recipients under one label and context, prepared once.
cripto::hpke::PreparedInfo prepara_etichetta(std::string_view label, ByteView context);
HpkeCiphertext encrypt_with_label(const cripto::hpke::PreparedInfo& etichetta, ByteView public_key,
                                  ByteView plaintext, cripto::RandomSource& random = cripto::system_random());
// `public_key`: the recipient's, when known (saves deriving it).
Bytes decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                         ByteView kem_output, ByteView ciphertext, ByteView public_key = {});

}  // namespace mls
