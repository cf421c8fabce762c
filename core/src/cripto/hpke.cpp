/*
 * Implements HPKE base mode (RFC 9180) with X25519, HKDF-SHA256 and AES-GCM. The sender turns an
 * ephemeral key agreement into a shared secret, from which the schedule derives the key, base
 * nonce and exporter secret of a Context; the receiver reaches the same secret from enc and its
 * private key. A Context counts its messages, so the receiver must open them in the order they
 * were sealed. PreparedInfo keeps the part of the schedule that depends only on the algorithm and
 * info, so that many recipients can share it.
 */
#include "cripto/hpke.h"

#include <limits>
#include <utility>
#include <string_view>

#include "cripto/aead.h"
#include "cripto/hash.h"

namespace cripto::hpke {

namespace {

constexpr std::uint16_t kem_id = 0x0020;  // DHKEM(X25519, HKDF-SHA256)
constexpr std::uint16_t kdf_id = 0x0001;  // HKDF-SHA256
constexpr std::size_t secret_size = 32;   // Nsecret = Nh
constexpr std::uint8_t mode_base = 0x00;

// High byte first: 0x0020 becomes 00 20.
Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

Bytes kem_suite() { return concat({as_bytes("KEM"), be16(kem_id)}); }

// Ten bytes, against five in kem_suite, so the schedule's derivations stay apart from the KEM's.
// The enum's numeric value goes in, so renumbering Aead would change the derived keys.
Bytes hpke_suite(Aead aead) {
    return concat({as_bytes("HPKE"), be16(kem_id), be16(kdf_id), be16(static_cast<std::uint16_t>(aead))});
}

Bytes labeled_extract(ByteView suite, ByteView salt, std::string_view label, ByteView ikm) {
    // Version, suite and label go in front of the key material, so the same input under another
    // label gives an unrelated result.
    return hkdf_extract(salt, concat({as_bytes("HPKE-v1"), suite, as_bytes(label), ikm}));
}

Bytes labeled_expand(ByteView suite, ByteView prk, std::string_view label, ByteView info,
                     std::size_t length) {
    // The length is part of the hashed info, so a 16-byte output is not a prefix of a 32-byte one.
    // The 16-bit cast loses nothing in a successful call, as hkdf_expand refuses more than 8160
    // bytes.
    return hkdf_expand(prk,
                       concat({be16(static_cast<std::uint16_t>(length)), as_bytes("HPKE-v1"), suite,
                               as_bytes(label), info}),
                       length);
}

std::size_t key_size(Aead aead) {
    switch (aead) {
        case Aead::aes128_gcm: return 16;
        case Aead::aes256_gcm: return 32;
    }
    // Reached when a number that matches neither enumerator was cast to Aead.
    throw CryptoError("algoritmo HPKE non supportato");
}

Bytes extract_and_expand(ByteView dh, ByteView kem_context) {
    Bytes suite = kem_suite();
    Bytes prk = labeled_extract(suite, {}, "eae_prk", dh);
    Bytes shared = labeled_expand(suite, prk, "shared_secret", kem_context, secret_size);
    wipe(prk);
    return shared;
}

Bytes schedule_context(Aead aead, ByteView info) {
    Bytes suite = hpke_suite(aead);
    // Base mode has no PSK, yet the hash of the empty id still belongs in the context, which comes
    // to 1 + 32 + 32 = 65 bytes.
    Bytes psk_id_hash = labeled_extract(suite, {}, "psk_id_hash", {});
    Bytes info_hash = labeled_extract(suite, {}, "info_hash", info);
    return concat({Bytes{mode_base}, psk_id_hash, info_hash});
}

Context key_schedule_from(Aead aead, ByteView shared_secret, ByteView context) {
    Bytes suite = hpke_suite(aead);
    // The shared secret takes the salt's place and the key material is empty, because that is
    // where a PSK would go.
    Bytes secret = labeled_extract(suite, shared_secret, "secret", {});
    Bytes key = labeled_expand(suite, secret, "key", context, key_size(aead));
    Bytes base_nonce = labeled_expand(suite, secret, "base_nonce", context, gcm_nonce_size);
    Bytes exporter = labeled_expand(suite, secret, "exp", context, secret_size);
    wipe(secret);
    return Context(aead, std::move(key), std::move(base_nonce), std::move(exporter));
}

Context key_schedule(Aead aead, ByteView shared_secret, ByteView info) {
    return key_schedule_from(aead, shared_secret, schedule_context(aead, info));
}

// Encap (RFC 9180, 4.1): the ephemeral public key and the shared secret.
std::pair<Bytes, Bytes> encap(ByteView recipient_public, RandomSource& random) {
    KeyPair ephemeral = generate_key_pair(random);
    Bytes dh = x25519_derive(ephemeral.private_key, recipient_public);
    wipe(ephemeral.private_key);
    // The ephemeral key comes first and the recipient's second. setup_base_r must join them in the
    // same order, or the two sides derive different secrets.
    Bytes shared = extract_and_expand(dh, concat({ephemeral.public_key, recipient_public}));
    wipe(dh);
    return {std::move(ephemeral.public_key), std::move(shared)};
}

}  // namespace

// Deterministic: the same ikm gives the same pair, so ikm has to be kept as secret as the private
// key.
KeyPair derive_key_pair(ByteView ikm) {
    Bytes suite = kem_suite();
    Bytes prk = labeled_extract(suite, {}, "dkp_prk", ikm);
    KeyPair pair;
    pair.private_key = labeled_expand(suite, prk, "sk", {}, x25519_key_size);
    pair.public_key = x25519_public(pair.private_key);
    wipe(prk);
    return pair;
}

KeyPair generate_key_pair(RandomSource& random) {
    Bytes ikm = random.bytes(x25519_key_size);
    KeyPair pair = derive_key_pair(ikm);
    wipe(ikm);
    return pair;
}

Context::Context(Aead aead, Bytes key, Bytes base_nonce, Bytes exporter_secret)
    : aead_(aead),
      key_(std::move(key)),
      base_nonce_(std::move(base_nonce)),
      exporter_secret_(std::move(exporter_secret)) {}

Context::~Context() {
    wipe(key_);
    wipe(exporter_secret_);
}

Bytes Context::next_nonce() const {
    Bytes nonce = base_nonce_;
    // XORs the counter, big-endian, into the last 8 of the 12 bytes. Message 0 uses the base nonce
    // unchanged; at sequence 0x0102 the last byte is XORed with 02 and the one before it with 01.
    for (std::size_t i = 0; i < 8; ++i)
        nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(sequence_ >> (8 * i));
    return nonce;
}

void Context::check_limit() const {
    // RFC 9180 caps the sequence at 2^96 - 1; a 64-bit counter stops earlier, still unreachable.
    if (sequence_ == std::numeric_limits<std::uint64_t>::max())
        throw CryptoError("limite di messaggi HPKE raggiunto");
}

Bytes Context::seal(ByteView aad, ByteView plaintext) {
    // Refusing at the maximum keeps the counter from wrapping to 0, which would repeat nonces
    // under the same key.
    check_limit();
    Bytes out = aes_gcm_seal(key_, next_nonce(), aad, plaintext);
    ++sequence_;
    return out;
}

Bytes Context::open(ByteView aad, ByteView ciphertext) {
    check_limit();
    Bytes out = aes_gcm_open(key_, next_nonce(), aad, ciphertext);
    // Reached only when the tag matched. A forged or damaged message throws above and leaves the
    // counter alone, so the genuine one can still be opened.
    ++sequence_;
    return out;
}

// Leaves the message counter untouched, so exports may come before, between or after messages.
// Both sides get the same bytes for the same context and length.
Bytes Context::export_secret(ByteView exporter_context, std::size_t length) const {
    return labeled_expand(hpke_suite(aead_), exporter_secret_, "sec", exporter_context, length);
}

SenderContext setup_base_s(Aead aead, ByteView recipient_public, ByteView info, RandomSource& random) {
    auto [enc, shared] = encap(recipient_public, random);
    Context context = key_schedule(aead, shared, info);
    wipe(shared);
    return {std::move(enc), std::move(context)};
}

PreparedInfo::PreparedInfo(Aead aead, ByteView info) : aead_(aead), context_(schedule_context(aead, info)) {}

Sealed seal_base(const PreparedInfo& info, ByteView recipient_public, ByteView aad, ByteView plaintext,
                 RandomSource& random) {
    auto [enc, shared] = encap(recipient_public, random);
    // The algorithm comes from the prepared info, since its context was hashed for that
    // algorithm's suite.
    Context context = key_schedule_from(info.aead_, shared, info.context_);
    wipe(shared);
    return {std::move(enc), context.seal(aad, plaintext)};
}

Context setup_base_r(Aead aead, ByteView enc, ByteView recipient_private, ByteView info, ByteView recipient_public) {
    Bytes dh = x25519_derive(recipient_private, enc);
    // Without the caller's public key, it costs a second X25519 operation to compute. A key that
    // is passed in must belong to recipient_private, otherwise the secret differs and opening
    // fails.
    Bytes derived = recipient_public.empty() ? x25519_public(recipient_private) : Bytes();
    Bytes shared = extract_and_expand(dh, concat({enc, recipient_public.empty() ? ByteView(derived) : recipient_public}));
    wipe(dh);
    Context context = key_schedule(aead, shared, info);
    wipe(shared);
    return context;
}

Sealed seal_base(Aead aead, ByteView recipient_public, ByteView info, ByteView aad,
                 ByteView plaintext, RandomSource& random) {
    auto sender = setup_base_s(aead, recipient_public, info, random);
    // One-shot form: the context seals message 0 and is then dropped, so every call works with a
    // new ephemeral key.
    return {std::move(sender.enc), sender.context.seal(aad, plaintext)};
}

Bytes open_base(Aead aead, ByteView enc, ByteView recipient_private, ByteView info, ByteView aad,
                ByteView ciphertext, ByteView recipient_public) {
    // The context lives only for this expression, so this opens just the first message of a
    // sender's context.
    return setup_base_r(aead, enc, recipient_private, info, recipient_public).open(aad, ciphertext);
}

}  // namespace cripto::hpke
