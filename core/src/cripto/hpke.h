// HPKE (RFC 9180), base mode, DHKEM(X25519, HKDF-SHA256) with HKDF-SHA256 and
// AES-128-GCM (used by MLS) or AES-256-GCM (used by device linking).
#pragma once

#include <cstdint>

#include "cripto/bytes.h"
#include "cripto/curve25519.h"
#include "cripto/random.h"

namespace cripto::hpke {

enum class Aead : std::uint16_t { aes128_gcm = 0x0001, aes256_gcm = 0x0002 };

// DeriveKeyPair of the KEM; GenerateKeyPair is DeriveKeyPair of fresh random bytes.
KeyPair derive_key_pair(ByteView ikm);
KeyPair generate_key_pair(RandomSource& random = system_random());

// One encryption context: seals or opens messages in sequence, exports secrets.
class Context {
public:
    Context(Aead aead, Bytes key, Bytes base_nonce, Bytes exporter_secret);
    ~Context();
    Context(Context&&) noexcept = default;
    Context& operator=(Context&&) noexcept = default;

    Bytes seal(ByteView aad, ByteView plaintext);
    // A failed open leaves the sequence number where it was.
    Bytes open(ByteView aad, ByteView ciphertext);
    Bytes export_secret(ByteView exporter_context, std::size_t length) const;

private:
    Bytes next_nonce() const;
    void check_limit() const;

    Aead aead_;
    Bytes key_;
    Bytes base_nonce_;
    Bytes exporter_secret_;
    std::uint64_t sequence_ = 0;
};

struct SenderContext {
    Bytes enc;
    Context context;
};

SenderContext setup_base_s(Aead aead, ByteView recipient_public, ByteView info,
                           RandomSource& random = system_random());
// `recipient_public` may be given when the caller knows it (it enters the KEM context);
// left empty, it is computed from the private key, a scalar multiplication more.
Context setup_base_r(Aead aead, ByteView enc, ByteView recipient_private, ByteView info,
                     ByteView recipient_public = {});

struct Sealed {
    Bytes enc;
    Bytes ciphertext;
};

// The part of the key schedule that depends on the info alone (RFC 9180, 5.1): sealing
// to many recipients under one info hashes the info once.
class PreparedInfo {
public:
    PreparedInfo(Aead aead, ByteView info);

private:
    friend Sealed seal_base(const PreparedInfo&, ByteView, ByteView, ByteView, RandomSource&);
    Aead aead_;
    Bytes context_;
};

Sealed seal_base(const PreparedInfo& info, ByteView recipient_public, ByteView aad, ByteView plaintext,
                 RandomSource& random = system_random());

Sealed seal_base(Aead aead, ByteView recipient_public, ByteView info, ByteView aad,
                 ByteView plaintext, RandomSource& random = system_random());
Bytes open_base(Aead aead, ByteView enc, ByteView recipient_private, ByteView info, ByteView aad,
                ByteView ciphertext, ByteView recipient_public = {});

}  // namespace cripto::hpke
