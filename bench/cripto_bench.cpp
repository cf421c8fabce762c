// The cryptographic layer's primitives, built natively and as WebAssembly;
// bench/confronto.mjs runs both builds and prints them side by side.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include "allegati/cifratura.h"
#include "cripto/aead.h"
#include "cripto/argon2id.h"
#include "cripto/curve25519.h"
#include "cripto/hash.h"
#include "cripto/hpke.h"
#include "memoria.h"
#include "sicurezza/numero_sicurezza.h"

using namespace cripto;

namespace {

// Scales the benchmark argument for the bulk rows: Arg(16) gives a buffer of 16,777,216 bytes.
constexpr std::size_t mib = 1024 * 1024;

void Ed25519Sign(benchmark::State& state) {
    KeyPair key = ed25519_generate();
    Bytes message(256, 1);
    for (auto _ : state) benchmark::DoNotOptimize(ed25519_sign(key.private_key, message));
}

void Ed25519Verify(benchmark::State& state) {
    KeyPair key = ed25519_generate();
    Bytes message(256, 1);
    // Signed once outside the loop, so only verification is timed, and on a signature that matches
    // the message.
    Bytes signature = ed25519_sign(key.private_key, message);
    for (auto _ : state) benchmark::DoNotOptimize(ed25519_verify(key.public_key, message, signature));
}

void X25519Derive(benchmark::State& state) {
    KeyPair a = x25519_generate(), b = x25519_generate();
    // One side of the exchange only: a's private key with b's public key.
    for (auto _ : state) benchmark::DoNotOptimize(x25519_derive(a.private_key, b.public_key));
}

void X25519Public(benchmark::State& state) {
    KeyPair a = x25519_generate();
    for (auto _ : state) benchmark::DoNotOptimize(x25519_public(a.private_key));
}

void Aes128GcmSeal(benchmark::State& state) {
    // The 16-byte key selects AES-128. Key and nonce stay the same across iterations, which is
    // acceptable only because the sealed output is thrown away.
    Bytes key(16, 3), nonce(12, 4), data(static_cast<std::size_t>(state.range(0)) * mib, 5);
    for (auto _ : state) benchmark::DoNotOptimize(aes_gcm_seal(key, nonce, {}, data));
    // Total bytes over the whole run, from which the library derives the throughput column; it has
    // to be set after the loop, when the iteration count is final.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Sha256Hash(benchmark::State& state) {
    Bytes data(static_cast<std::size_t>(state.range(0)) * mib, 6);
    for (auto _ : state) benchmark::DoNotOptimize(sha256(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Sha512Hash(benchmark::State& state) {
    Bytes data(static_cast<std::size_t>(state.range(0)) * mib, 6);
    for (auto _ : state) benchmark::DoNotOptimize(sha512(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Per-call costs of small inputs: what pricing an MLS operation's primitives uses.
void Sha256Piccolo(benchmark::State& state) {
    // With SHA-256 padding, 64 bytes of input no longer fit one 64-byte block, so each call
    // compresses two.
    Bytes data(64, 6);
    for (auto _ : state) benchmark::DoNotOptimize(sha256(data));
}

void HkdfExpand32(benchmark::State& state) {
    Bytes prk(32, 1), info(32, 2);
    // An output of 32 bytes fits the first HKDF block with SHA-256 or any longer hash, so one
    // expand step is enough.
    for (auto _ : state) benchmark::DoNotOptimize(hkdf_expand(prk, info, 32));
}

void Aes128GcmPiccolo(benchmark::State& state) {
    // Only four AES blocks of data, so fixed costs such as the tag weigh far more here than in
    // Aes128GcmSeal.
    Bytes key(16, 3), nonce(12, 4), data(64, 5);
    for (auto _ : state) benchmark::DoNotOptimize(aes_gcm_seal(key, nonce, {}, data));
}

void HpkeSealOpen(benchmark::State& state) {
    KeyPair recipient = hpke::generate_key_pair();
    Bytes message(static_cast<std::size_t>(state.range(0)), 7);
    for (auto _ : state) {
        // Sealing and opening are timed together. The two empty arguments must be the same in both
        // calls, since HPKE binds them to the ciphertext and opening would otherwise fail.
        auto sealed = hpke::seal_base(hpke::Aead::aes128_gcm, recipient.public_key, {}, {}, message);
        benchmark::DoNotOptimize(hpke::open_base(hpke::Aead::aes128_gcm, sealed.enc, recipient.private_key,
                                                 {}, {}, sealed.ciphertext));
    }
}

// A 25 MiB attachment: fresh key, AES-256-GCM and the fingerprint; then the reader's side,
// which checks the tag and the fingerprint.
void AllegatoCifra(benchmark::State& state) {
    Bytes file(static_cast<std::size_t>(state.range(0)) * mib, 5);
    for (auto _ : state) benchmark::DoNotOptimize(allegati::cifra(system_random(), file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    // This is a figure for the whole process that does not go down, so it includes whatever
    // earlier benchmarks reached; run this row alone to measure it by itself.
    state.counters["memoria_MiB"] = memoria_mib();
}

void AllegatoDecifra(benchmark::State& state) {
    Bytes file(static_cast<std::size_t>(state.range(0)) * mib, 5);
    // Encrypted once before the loop, so the time covers the reader's side alone.
    const auto c = allegati::cifra(system_random(), file);
    // The reader needs these three values beside the ciphertext: the key and nonce to decrypt, the
    // hash to check the fingerprint.
    const boost::json::object record{{"chiave", c.chiave}, {"nonce", c.nonce}, {"sha256", c.sha256}};
    for (auto _ : state) benchmark::DoNotOptimize(allegati::decifra(record, c.dati));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
    state.counters["memoria_MiB"] = memoria_mib();
}

// A safety number: both halves (2 x 5,200 SHA-512), joined, and its QR text.
void NumeroSicurezza(benchmark::State& state) {
    // Different key bytes for the two accounts; both halves are computed again in each iteration.
    const Bytes mia(32, 1), sua(32, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(sicurezza::testo_qr(
            sicurezza::numero(sicurezza::meta_numero("account-mio", mia), sicurezza::meta_numero("account-suo", sua))));
}

void Argon2id(benchmark::State& state) {
    Bytes password(8, 1), salt(16, 2);
    Argon2Params params{3, 64 * 1024, 1, 32};
    for (auto _ : state) benchmark::DoNotOptimize(argon2id(password, salt, params));
}

}  // namespace

// UseRealTime makes wall-clock time, not CPU time, decide the iteration count and the rates, here
// and in the rows below.
BENCHMARK(Ed25519Sign)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Ed25519Verify)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(X25519Derive)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(X25519Public)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Two rows, 1 MiB and 16 MiB, show whether throughput holds as the buffer grows.
BENCHMARK(Aes128GcmSeal)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sha256Hash)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sha512Hash)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sha256Piccolo)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(HkdfExpand32)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Aes128GcmPiccolo)->Unit(benchmark::kMicrosecond)->UseRealTime();
// This argument is in bytes, unlike the MiB arguments of the bulk rows: the message is 1 KiB.
BENCHMARK(HpkeSealOpen)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AllegatoCifra)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AllegatoDecifra)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NumeroSicurezza)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed count of five replaces the library's own search for an iteration count, which keeps this
// slow row short.
BENCHMARK(Argon2id)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
