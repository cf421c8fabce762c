/*
 * Seals and opens the single pieces of a large file and works out how many there are and how long
 * each is. Both directions first check key, prefix and index, then build the same nonce and
 * associated data from them, so a piece opens only with the index and count it was sealed under.
 * Nothing is kept between calls, so pieces can be handled in any order.
 */
#include "grandi/pezzi.h"

#include <array>

#include "cripto/aead.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "nucleo/chiamata.h"

namespace grandi {
namespace {

// Big-endian, four bytes: 258 becomes 00 00 01 02. Changing the order would make pieces already
// sealed unreadable.
void metti_32(cripto::Bytes& b, std::int64_t v) {
    const auto x = static_cast<std::uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(x >> s));
}

// Eight bytes of prefix and four of index make GCM's 12-byte nonce; under one key and prefix, no
// two indexes share one.
cripto::Bytes nonce_di(cripto::ByteView prefisso, std::int64_t n) {
    cripto::Bytes nonce(prefisso.begin(), prefisso.end());
    metti_32(nonce, n);
    return nonce;
}

cripto::Bytes associati(std::int64_t n, std::int64_t pezzi) {
    cripto::Bytes ad{'O', 'C', 'G', '1'};
    metti_32(ad, n);
    metti_32(ad, pezzi);
    return ad;
}

// Since n must be at least 0 and below pezzi, a count of zero or less is refused too.
void controlla(cripto::ByteView chiave, cripto::ByteView prefisso, std::int64_t n, std::int64_t pezzi) {
    if (chiave.size() != 32 || prefisso.size() != 8 || n < 0 || n >= pezzi) throw ErroreChiamata("allegato non valido", 400);
}

}  // namespace

std::int64_t numero_pezzi(std::int64_t byte) {
    if (byte < 1 || byte > max_byte) throw ErroreChiamata(dimensione_non_valida, 400);
    // Rounds up: 4,194,305 bytes give 2 pieces, and misura_pezzo then gives 1 byte for piece 1.
    return (byte + dimensione_pezzo - 1) / dimensione_pezzo;
}

std::int64_t misura_pezzo(std::int64_t byte, std::int64_t n) { return std::min(dimensione_pezzo, byte - n * dimensione_pezzo); }

cripto::Bytes cifra_pezzo(cripto::ByteView chiave, cripto::ByteView prefisso, std::int64_t n, std::int64_t pezzi,
                          cripto::ByteView chiaro) {
    controlla(chiave, prefisso, n, pezzi);
    try {
        return cripto::aes_gcm_seal(chiave, nonce_di(prefisso, n), associati(n, pezzi), chiaro);
    } catch (const cripto::CryptoError&) {
        throw ErroreChiamata("Cifratura del pezzo fallita", 0);
    }
}

cripto::Bytes decifra_pezzo(cripto::ByteView chiave, cripto::ByteView prefisso, std::int64_t n, std::int64_t pezzi,
                            cripto::ByteView cifrato, const std::string& atteso) {
    controlla(chiave, prefisso, n, pezzi);
    cripto::Bytes chiaro;
    try {
        chiaro = cripto::aes_gcm_open(chiave, nonce_di(prefisso, n), associati(n, pezzi), cifrato);
    } catch (const cripto::CryptoError&) {
        throw ErroreChiamata("allegato alterato o non decifrabile", 400);
    }
    // The tag shows only that a holder of the key sealed the piece; the fingerprint ties it to the
    // expected content.
    if (impronta(chiaro) != atteso) throw ErroreChiamata("impronta dell'allegato non corrisponde", 400);
    return chiaro;
}

std::string impronta(cripto::ByteView chiaro) { return cripto::to_hex(cripto::sha256(chiaro)); }

}  // namespace grandi
