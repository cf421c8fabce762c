/*
 * Binds a label to hashes, key derivations, signatures and HPKE operations before handing them to
 * the primitives. Apart from ref_hash, they build their input with labelled, directly or through a
 * prepared info. Both sides must therefore use the same label and the same context or content
 * bytes; otherwise derived keys differ, signatures do not verify and ciphertexts do not open.
 */
#include "mls/labels.h"

#include "cripto/curve25519.h"
#include "cripto/hash.h"
#include "cripto/hpke.h"
#include "mls/codec.h"

namespace mls {

namespace {

// Sealing, preparing and opening must agree on the AEAD, so they share this constant.
constexpr auto suite_aead = cripto::hpke::Aead::aes128_gcm;

// struct { opaque label<V> = "MLS 1.0 " + Label; opaque second<V>; }, with `second` given
// in pieces that are joined here once.
Bytes labelled(std::string_view label, std::initializer_list<ByteView> second) {
    std::size_t size = 0;
    for (auto part : second) size += part.size();
    Writer w;
    w.vector(cripto::concat({cripto::as_bytes("MLS 1.0 "), cripto::as_bytes(label)}));
    // The length precedes the pieces and covers them together: pieces of 10 and 20 bytes give one
    // vector of 30, the same bytes as if they had been joined beforehand.
    w.varint(size);
    for (auto part : second) w.raw(part);
    return w.take();
}

}  // namespace

// The label is hashed as given, without the "MLS 1.0 " prefix. Both parts carry their length, so
// bytes cannot move from one to the other and leave the hash unchanged.
Bytes ref_hash(std::string_view label, ByteView value) {
    Writer w;
    w.vector(cripto::as_bytes(label));
    w.vector(value);
    return cripto::sha256(w.bytes());
}

Bytes expand_with_label(ByteView secret, std::string_view label, ByteView context, std::uint16_t length) {
    Writer w;
    // The length is part of the input as well as the output size, so a 16-byte result is not
    // simply the start of a 32-byte one from the same secret and label.
    w.u16(length);
    w.raw(labelled(label, {context}));
    return cripto::hkdf_expand(secret, w.bytes(), length);
}

Bytes derive_secret(ByteView secret, std::string_view label) {
    return expand_with_label(secret, label, {}, hash_size);
}

Bytes derive_tree_secret(ByteView secret, std::string_view label, std::uint32_t generation,
                         std::uint16_t length) {
    Writer w;
    // The generation becomes a four-byte context, so one secret gives unrelated outputs for
    // different generations.
    w.u32(generation);
    return expand_with_label(secret, label, w.bytes(), length);
}

Bytes sign_with_label(ByteView signature_seed, std::string_view label, ByteView content) {
    return cripto::ed25519_sign(signature_seed, labelled(label, {content}));
}

bool verify_with_label(ByteView signature_public, std::string_view label, ByteView content,
                       ByteView signature) {
    return cripto::ed25519_verify(signature_public, labelled(label, {content}), signature);
}

bool verify_with_label(ByteView signature_public, std::string_view label, std::initializer_list<ByteView> content,
                       ByteView signature) {
    return cripto::ed25519_verify(signature_public, labelled(label, content), signature);
}

HpkeCiphertext encrypt_with_label(ByteView public_key, std::string_view label, ByteView context,
                                  ByteView plaintext, cripto::RandomSource& random) {
    // Label and context travel as the HPKE info and the associated data stays empty, so
    // decrypt_with_label must rebuild the same info.
    auto sealed = cripto::hpke::seal_base(suite_aead, public_key, labelled(label, {context}), {},
                                          plaintext, random);
    return {std::move(sealed.enc), std::move(sealed.ciphertext)};
}

cripto::hpke::PreparedInfo prepara_etichetta(std::string_view label, ByteView context) {
    return cripto::hpke::PreparedInfo(suite_aead, labelled(label, {context}));
}

HpkeCiphertext encrypt_with_label(const cripto::hpke::PreparedInfo& etichetta, ByteView public_key,
                                  ByteView plaintext, cripto::RandomSource& random) {
    auto sealed = cripto::hpke::seal_base(etichetta, public_key, {}, plaintext, random);
    return {std::move(sealed.enc), std::move(sealed.ciphertext)};
}

Bytes decrypt_with_label(ByteView private_key, std::string_view label, ByteView context,
                         ByteView kem_output, ByteView ciphertext, ByteView public_key) {
    return cripto::hpke::open_base(suite_aead, kem_output, private_key, labelled(label, {context}), {},
                                   ciphertext, public_key);
}

}  // namespace mls
