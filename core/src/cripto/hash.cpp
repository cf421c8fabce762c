/*
 * Computes digests, HMAC-SHA256 and HKDF-SHA256 through OpenSSL's EVP interfaces. One-call and
 * incremental hashing share the helper that feeds data in bounded pieces. HKDF-Extract is HMAC
 * keyed with the salt, while Expand uses OpenSSL's HKDF in expand-only mode. An incremental hash
 * owns its context from construction to destruction and can be used again after each finish.
 */
#include "cripto/hash.h"

#include <algorithm>
#include <bit>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include "cripto/contatori.h"
#include "cripto/openssl_handles.h"

namespace cripto {

using detail::check;
using detail::own;

namespace {

// An empty view makes no update call, which leaves the digest of the empty string.
void update_in_pieces(EVP_MD_CTX* ctx, ByteView data) {
    for (auto rest = data; !rest.empty();) {
        auto piece = rest.first(std::min(rest.size(), detail::piece_size));
        check(EVP_DigestUpdate(ctx, piece.data(), piece.size()), "hash non riuscito");
        rest = rest.subspan(piece.size());
    }
}

Bytes digest(const EVP_MD* md, ByteView data) {
    auto ctx = own(EVP_MD_CTX_new(), "memoria esaurita");
    check(EVP_DigestInit_ex2(ctx.get(), md, nullptr), "hash non riuscito");
    update_in_pieces(ctx.get(), data);
    // The algorithm sets the size: 32 bytes for SHA-256, 64 for SHA-512.
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(ctx.get(), out.data(), &length), "hash non riuscito");
    return out;
}

}  // namespace

Bytes sha256(ByteView data) {
    count(counters().hash_calls);
    count(counters().hashed_bytes, data.size());
    return digest(detail::md_sha256(), data);
}
Bytes sha512(ByteView data) { return digest(detail::md_sha512(), data); }

unsigned bit_zero_iniziali(ByteView digest) {
    unsigned bit = 0;
    for (std::uint8_t b : digest) {
        // The first non-zero byte ends the count. For 00 1f that is 8 + 3 = 11; an all-zero
        // 32-byte digest gives 256 and an empty view 0.
        if (b != 0) return bit + static_cast<unsigned>(std::countl_zero(b));
        bit += 8;
    }
    return bit;
}

namespace {

const EVP_MD* md_di(HashIncrementale::Algoritmo a) {
    return a == HashIncrementale::Algoritmo::sha256 ? detail::md_sha256() : detail::md_blake2b512();
}

}  // namespace

HashIncrementale::HashIncrementale(Algoritmo algoritmo) : algoritmo_(algoritmo), ctx_(EVP_MD_CTX_new()) {
    detail::check(ctx_ != nullptr, "memoria esaurita");
    // A constructor that throws never gets its destructor run, so the context has to be freed here
    // before the error is raised.
    if (EVP_DigestInit_ex2(ctx_, md_di(algoritmo_), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_);
        detail::check(0, "hash non riuscito");
    }
}

HashIncrementale::~HashIncrementale() { EVP_MD_CTX_free(ctx_); }

void HashIncrementale::update(ByteView data) {
    count(counters().hashed_bytes, data.size());
    update_in_pieces(ctx_, data);
}

Bytes HashIncrementale::finish() {
    count(counters().hash_calls);
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md_di(algoritmo_))));
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(ctx_, out.data(), &length), "hash non riuscito");
    // A finalised context takes no more data until it is initialised again. Doing so here lets the
    // same object hash the next stream, with the same algorithm and nothing carried over.
    check(EVP_DigestInit_ex2(ctx_, md_di(algoritmo_), nullptr), "hash non riuscito");
    return out;
}

Bytes hmac_sha256(ByteView key, ByteView data) {
    // HMAC pads short keys with zeros, so an empty key is the same as one zero byte;
    // OpenSSL refuses a zero-length key, hence the substitution.
    static const std::uint8_t zero = 0;
    if (key.empty()) key = ByteView(&zero, 1);
    count(counters().kdf_calls);
    count(counters().hashed_bytes, data.size());
    auto ctx = own(EVP_MAC_CTX_new(detail::mac_hmac()), "memoria esaurita");
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_end(),
    };
    check(EVP_MAC_init(ctx.get(), key.data(), key.size(), params), "HMAC non riuscito");
    check(EVP_MAC_update(ctx.get(), data.data(), data.size()), "HMAC non riuscito");
    Bytes out(sha256_size);
    std::size_t length = 0;
    check(EVP_MAC_final(ctx.get(), out.data(), &length, out.size()), "HMAC non riuscito");
    return out;
}

// Salt and key material take the key and data places of HMAC, in that order. An empty salt works
// through the substitution in hmac_sha256 and equals RFC 5869's default of 32 zero bytes.
Bytes hkdf_extract(ByteView salt, ByteView ikm) { return hmac_sha256(salt, ikm); }

Bytes hkdf_expand(ByteView prk, ByteView info, std::size_t length) {
    // Expand numbers its 32-byte blocks with a single octet starting at 1, so the most it can give
    // is 255 * 32 = 8160 bytes.
    if (length == 0 || length > 255 * sha256_size)
        throw CryptoError("lunghezza HKDF non valida");
    // The key is meant to be the output of hkdf_extract, which is exactly 32 bytes.
    if (prk.size() < sha256_size) throw CryptoError("chiave HKDF troppo corta");
    count(counters().kdf_calls);
    count(counters().hashed_bytes, info.size());
    auto ctx = own(EVP_KDF_CTX_new(detail::kdf_hkdf()), "memoria esaurita");
    // The parameters below store addresses, not copies, so mode, prk and info must all stay alive
    // until EVP_KDF_derive returns.
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    // An empty view may hold a null pointer; this gives OpenSSL a real address to go with length
    // 0.
    static const std::uint8_t nothing = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(prk.data()),
                                          prk.size()),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.empty() ? &nothing : info.data()),
            info.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    check(EVP_KDF_derive(ctx.get(), out.data(), out.size(), params), "HKDF non riuscito");
    return out;
}

}  // namespace cripto
