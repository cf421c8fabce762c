/*
 * Seals a file under a key and nonce drawn for it alone, and opens it again with two separate
 * checks. The GCM tag shows that the ciphertext matches the key; the SHA-256 then shows that the
 * clear bytes are the ones the record describes. The record overload of decifra only unpacks the
 * fields for the other one.
 */
#include "allegati/cifratura.h"

#include "cripto/aead.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "nucleo/chiamata.h"

namespace allegati {

Cifrato cifra(cripto::RandomSource& casuale, cripto::ByteView chiaro) {
    const cripto::Bytes chiave = casuale.bytes(32);
    const cripto::Bytes nonce = casuale.bytes(12);
    Cifrato c;
    c.dati = cripto::aes_gcm_seal(chiave, nonce, {}, chiaro);
    c.chiave = cripto::to_base64(chiave);
    c.nonce = cripto::to_base64(nonce);
    // Taken over the clear bytes, not the ciphertext, because decifra compares it after opening.
    c.sha256 = cripto::to_hex(cripto::sha256(chiaro));
    return c;
}

cripto::Bytes decifra(const boost::json::object& record, cripto::ByteView cifrato) {
    return decifra(stringa_di(record, "chiave"), stringa_di(record, "nonce"), stringa_di(record, "sha256"), cifrato);
}

cripto::Bytes decifra(const std::string& chiave_b64, const std::string& nonce_b64, const std::string& sha256,
                      cripto::ByteView cifrato) {
    cripto::Bytes chiave, nonce;
    try {
        chiave = cripto::from_base64(chiave_b64);
        nonce = cripto::from_base64(nonce_b64);
    } catch (const cripto::CryptoError&) {
        throw ErroreChiamata("allegato non valido", 400);
    }
    // Valid Base64 can still have the wrong length, so sizes are checked before the cipher sees
    // them.
    if (chiave.size() != 32 || nonce.size() != 12) throw ErroreChiamata("allegato non valido", 400);
    cripto::Bytes chiaro;
    try {
        chiaro = cripto::aes_gcm_open(chiave, nonce, {}, cifrato);
    } catch (const cripto::CryptoError&) {
        throw ErroreChiamata("allegato alterato o non decifrabile", 400);
    }
    if (cripto::to_hex(cripto::sha256(chiaro)) != sha256)
        throw ErroreChiamata("impronta dell'allegato non corrisponde", 400);
    return chiaro;
}

}  // namespace allegati
