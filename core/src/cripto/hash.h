// SHA-2, HMAC-SHA256 and HKDF-SHA256 (RFC 5869).
#pragma once

#include "cripto/bytes.h"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX, kept out of this header

namespace cripto {

constexpr std::size_t sha256_size = 32;
constexpr std::size_t sha512_size = 64;

Bytes sha256(ByteView data);
Bytes sha512(ByteView data);

// Leading zero bits of a digest, as a proof of work counts them.
unsigned bit_zero_iniziali(ByteView digest);

// Incremental SHA-256 for data that arrives in pieces (files, pieces of uploads).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(ByteView data);
    Bytes finish();

private:
    ::evp_md_ctx_st* ctx_;
};

Bytes hmac_sha256(ByteView key, ByteView data);

Bytes hkdf_extract(ByteView salt, ByteView ikm);
// At most 255 * 32 bytes, as RFC 5869 allows.
Bytes hkdf_expand(ByteView prk, ByteView info, std::size_t length);

}  // namespace cripto
