// An attachment's own encryption: a fresh AES-256-GCM key and nonce per file, no
// associated data; the fingerprint of the clear file travels inside MLS, so a server that
// swaps the ciphertext is found out when the file is read.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "cripto/bytes.h"
#include "cripto/random.h"

namespace allegati {

struct Cifrato {
    cripto::Bytes dati;  // ciphertext and tag
    std::string chiave;  // base64
    std::string nonce;   // base64
    std::string sha256;  // hex of the clear file
};

Cifrato cifra(cripto::RandomSource& casuale, cripto::ByteView chiaro);

// The clear file under that key and nonce (base64) whose digest is `sha256` (hex);
// ErroreChiamata with "allegato non valido", "allegato alterato o non decifrabile" or
// "impronta dell'allegato non corrisponde".
cripto::Bytes decifra(const std::string& chiave, const std::string& nonce, const std::string& sha256,
                      cripto::ByteView cifrato);
// The same for a normalised attachment record.
cripto::Bytes decifra(const boost::json::object& record, cripto::ByteView cifrato);

}  // namespace allegati
