// OpenSSL algorithm handles fetched once and owned for the process's life, and
// small owners for per-call contexts. Only the cryptographic layer includes this.
#pragma once

#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "cripto/bytes.h"

namespace cripto::detail {

// Bulk data goes to OpenSSL in pieces of this size. WebAssembly engines optimise a
// function only for its next call, so one call over megabytes would run entirely in
// the baseline compiler's code, about eight times slower.
constexpr std::size_t piece_size = 64 * 1024;

const EVP_MD* md_sha256();
const EVP_MD* md_sha512();
const EVP_MD* md_blake2b512();
EVP_MAC* mac_hmac();
EVP_KDF* kdf_hkdf();
const EVP_CIPHER* cipher_aes_gcm(std::size_t key_size);  // 16 or 32

struct Free {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Checks an OpenSSL result; on failure clears its error queue and throws.
void check(int ok, const char* what);

template <class T>
Owned<T> own(T* p, const char* what) {
    check(p != nullptr, what);
    return Owned<T>(p);
}

}  // namespace cripto::detail
