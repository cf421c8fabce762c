/*
 * Fills libargon2's context from the caller's views and runs one Argon2id computation into a new
 * buffer, turning an error code into a CryptoError.
 */
#include "cripto/argon2id.h"

#include <argon2.h>
#include <string>

namespace cripto {

Bytes argon2id(ByteView password, ByteView salt, const Argon2Params& params, ByteView secret,
               ByteView associated_data) {
    // Checked before the allocation below, so an oversized length never reserves memory.
    if (params.length < ARGON2_MIN_OUTLEN || params.length > 1024)
        throw CryptoError("lunghezza Argon2id non valida");
    Bytes out(params.length);
    // The C struct takes mutable pointers even for inputs it only reads. An empty view becomes a
    // null pointer, which the library accepts with length 0.
    auto in = [](ByteView v) { return const_cast<std::uint8_t*>(v.empty() ? nullptr : v.data()); };
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<std::uint32_t>(out.size());
    ctx.pwd = in(password);
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = in(salt);
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.secret = in(secret);
    ctx.secretlen = static_cast<std::uint32_t>(secret.size());
    ctx.ad = in(associated_data);
    ctx.adlen = static_cast<std::uint32_t>(associated_data.size());
    ctx.t_cost = params.iterations;
    ctx.m_cost = params.memory_kib;
    ctx.lanes = params.lanes;
    // Lanes shape the tag, threads do not: one thread computes the same result, just one lane
    // after another.
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    int result = argon2_ctx(&ctx, Argon2_id);
    if (result != ARGON2_OK) {
        wipe(out);
        throw CryptoError(std::string("Argon2id non riuscito: ") + argon2_error_message(result));
    }
    return out;
}

}  // namespace cripto
