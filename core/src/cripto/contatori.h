// How many primitive operations have run, so that a benchmark can price what an
// operation must cost at the least. Relaxed atomics: one add per call.
#pragma once

#include <atomic>
#include <cstdint>

namespace cripto {

struct Counters {
    std::atomic<std::uint64_t> signatures{0};    // Ed25519 signatures made
    std::atomic<std::uint64_t> verifications{0};  // Ed25519 signatures checked
    std::atomic<std::uint64_t> ed25519_bytes{0};  // message bytes Ed25519 hashes (SHA-512): twice to sign
    std::atomic<std::uint64_t> x25519_keys{0};    // public keys from private ones
    std::atomic<std::uint64_t> x25519{0};         // key agreements
    std::atomic<std::uint64_t> kdf_calls{0};      // HMAC and HKDF-Expand calls
    std::atomic<std::uint64_t> hash_calls{0};     // SHA-256 digests
    std::atomic<std::uint64_t> hashed_bytes{0};   // bytes through SHA-256, HMAC and HKDF
    std::atomic<std::uint64_t> aead_calls{0};     // AES-GCM seals and opens
    std::atomic<std::uint64_t> aead_bytes{0};

    void reset();
};

Counters& counters();

inline void count(std::atomic<std::uint64_t>& c, std::uint64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }

}  // namespace cripto
