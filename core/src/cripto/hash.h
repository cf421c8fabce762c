// SHA-2, BLAKE2b-512, HMAC-SHA256 and HKDF-SHA256 (RFC 5869).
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

// A hash of data that arrives in pieces (files, pieces of uploads); finish starts it anew.
class HashIncrementale {
public:
    enum class Algoritmo { sha256, blake2b512 };
    explicit HashIncrementale(Algoritmo algoritmo);
    ~HashIncrementale();
    HashIncrementale(const HashIncrementale&) = delete;
    HashIncrementale& operator=(const HashIncrementale&) = delete;
    void update(ByteView data);
    Bytes finish();

private:
    Algoritmo algoritmo_;
    ::evp_md_ctx_st* ctx_;
};

class Sha256 : public HashIncrementale {
public:
    Sha256() : HashIncrementale(Algoritmo::sha256) {}
};

// BLAKE2b with a 64-byte digest (RFC 7693), as release signatures hash their file. Not in
// the WebAssembly build, whose OpenSSL leaves BLAKE2 out.
class Blake2b512 : public HashIncrementale {
public:
    Blake2b512() : HashIncrementale(Algoritmo::blake2b512) {}
};

Bytes hmac_sha256(ByteView key, ByteView data);

Bytes hkdf_extract(ByteView salt, ByteView ikm);
// At most 255 * 32 bytes, as RFC 5869 allows.
Bytes hkdf_expand(ByteView prk, ByteView info, std::size_t length);

}  // namespace cripto
