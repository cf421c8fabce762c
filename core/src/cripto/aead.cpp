/*
 * Encrypts and decrypts whole messages with AES-GCM through OpenSSL, keeping the tag right after
 * the ciphertext. Both directions go through start, which sets key, nonce and additional data, and
 * then run, which processes the message. They differ in the tag: sealing reads it after the final
 * step, opening must supply it before.
 */
#include "cripto/aead.h"

#include <algorithm>

#include "cripto/contatori.h"
#include "cripto/openssl_handles.h"

namespace cripto {

using detail::check;
using detail::own;

namespace {

using detail::Owned;

// The key length selects the cipher. A nonce must never be used twice with the same key when
// sealing, and nothing here checks that.
Owned<EVP_CIPHER_CTX> start(ByteView key, ByteView nonce, ByteView aad, bool encrypt) {
    const EVP_CIPHER* cipher = detail::cipher_aes_gcm(key.size());
    if (nonce.size() != gcm_nonce_size) throw CryptoError("nonce AES-GCM di lunghezza non valida");
    auto ctx = own(EVP_CIPHER_CTX_new(), "memoria esaurita");
    check(EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nonce.data(), encrypt ? 1 : 0, nullptr),
          "AES-GCM non riuscito");
    int ignored = 0;
    // OpenSSL takes lengths as int, so long input is fed in pieces. Empty additional data skips
    // the loop.
    for (auto rest = aad; !rest.empty();) {
        auto chunk = rest.first(std::min(rest.size(), detail::piece_size));
        // The null output marks these bytes as additional data: authenticated, not encrypted. They
        // must all go in before the message.
        check(EVP_CipherUpdate(ctx.get(), nullptr, &ignored, chunk.data(), static_cast<int>(chunk.size())),
              "AES-GCM non riuscito");
        rest = rest.subspan(chunk.size());
    }
    return ctx;
}

// GCM is a stream mode: output is exactly as long as input, whatever the pieces.
void run(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
    while (!in.empty()) {
        auto chunk = in.first(std::min(in.size(), detail::piece_size));
        int written = 0;
        check(EVP_CipherUpdate(ctx, out, &written, chunk.data(), static_cast<int>(chunk.size())),
              "AES-GCM non riuscito");
        out += written;
        in = in.subspan(chunk.size());
    }
}

}  // namespace

Bytes aes_gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
    count(counters().aead_calls);
    count(counters().aead_bytes, plaintext.size());
    auto ctx = start(key, nonce, aad, true);
    Bytes out(plaintext.size() + gcm_tag_size);
    run(ctx.get(), plaintext, out.data());
    int written = 0;
    // In GCM this step writes no bytes; it completes the tag, which can be read only afterwards.
    check(EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &written), "AES-GCM non riuscito");
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, gcm_tag_size,
                              out.data() + plaintext.size()),
          "AES-GCM non riuscito");
    return out;
}

Bytes aes_gcm_open(ByteView key, ByteView nonce, ByteView aad, ByteView sealed) {
    // Without this check the subtraction below would wrap around for short input. Input of exactly
    // the tag's length is accepted and stands for an empty message.
    if (sealed.size() < gcm_tag_size) throw CryptoError("testo cifrato troppo corto");
    count(counters().aead_calls);
    // Counts the tag as well, whereas sealing counts the plaintext alone, and counts attempts that
    // fail authentication.
    count(counters().aead_bytes, sealed.size());
    auto ciphertext = sealed.first(sealed.size() - gcm_tag_size);
    auto tag = sealed.last(gcm_tag_size);
    auto ctx = start(key, nonce, aad, false);
    Bytes out(ciphertext.size());
    run(ctx.get(), ciphertext, out.data());
    // The const_cast is only for OpenSSL's signature: setting the tag reads these bytes.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, gcm_tag_size,
                              const_cast<std::uint8_t*>(tag.data())),
          "AES-GCM non riuscito");
    int written = 0;
    // The tag is compared here, so until this succeeds `out` holds unauthenticated plaintext. On
    // failure it is wiped before the error is raised.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + out.size(), &written) != 1) {
        wipe(out);
        detail::check(0, "autenticazione del testo cifrato non riuscita");
    }
    return out;
}

}  // namespace cripto
