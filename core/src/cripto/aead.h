// AES-GCM with a 96-bit nonce and a 128-bit tag appended to the ciphertext.
// A 16-byte key selects AES-128-GCM, a 32-byte key AES-256-GCM.
#pragma once

#include "cripto/bytes.h"

namespace cripto {

constexpr std::size_t gcm_nonce_size = 12;
constexpr std::size_t gcm_tag_size = 16;

Bytes aes_gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);
// Throws CryptoError when the tag does not match; no plaintext leaves then.
Bytes aes_gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed);

}  // namespace cripto
