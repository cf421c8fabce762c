/*
 * Looks up OpenSSL algorithms on first use and keeps the handles in function-local statics, so
 * later calls return the same pointer and none is freed. A failed fetch throws out of the static's
 * initialiser, which leaves it uninitialised, and the next call tries again.
 */
#include "cripto/openssl_handles.h"

#include <openssl/err.h>
#include <string>

namespace cripto::detail {

namespace {

template <class T>
T* fetched(T* handle, const char* name) {
    if (handle == nullptr) {
        ERR_clear_error();
        throw CryptoError(std::string("algoritmo non disponibile: ") + name);
    }
    return handle;
}

}  // namespace

const EVP_MD* md_sha256() {
    static const EVP_MD* md = fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr), "SHA256");
    return md;
}

const EVP_MD* md_sha512() {
    static const EVP_MD* md = fetched(EVP_MD_fetch(nullptr, "SHA512", nullptr), "SHA512");
    return md;
}

const EVP_MD* md_blake2b512() {
    static const EVP_MD* md = fetched(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr), "BLAKE2B-512");
    return md;
}

EVP_MAC* mac_hmac() {
    static EVP_MAC* mac = fetched(EVP_MAC_fetch(nullptr, "HMAC", nullptr), "HMAC");
    return mac;
}

EVP_KDF* kdf_hkdf() {
    static EVP_KDF* kdf = fetched(EVP_KDF_fetch(nullptr, "HKDF", nullptr), "HKDF");
    return kdf;
}

// The size is in bytes and both ciphers are fetched on the first call: 16 selects AES-128, 32
// selects AES-256, and 24 throws.
const EVP_CIPHER* cipher_aes_gcm(std::size_t key_size) {
    static const EVP_CIPHER* aes128 =
        fetched(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr), "AES-128-GCM");
    static const EVP_CIPHER* aes256 =
        fetched(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), "AES-256-GCM");
    if (key_size == 16) return aes128;
    if (key_size == 32) return aes256;
    throw CryptoError("chiave AES di lunghezza non valida");
}

// OpenSSL signals failure with 0 or a negative number, so 1 passes while 0 and -1 throw.
void check(int ok, const char* what) {
    if (ok > 0) return;
    ERR_clear_error();
    throw CryptoError(what);
}

}  // namespace cripto::detail
