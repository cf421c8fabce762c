// A large file's pieces: 4 MiB of the file each (the last may be shorter), each sealed with
// AES-256-GCM under the file's key, with a nonce made of the file's 8-byte prefix and the
// piece's index, and the index and the count as associated data, so a piece cannot be
// moved to another place of the file or into a file of another length.
#pragma once

#include <cstdint>
#include <string>

#include "cripto/bytes.h"

namespace grandi {

inline constexpr std::int64_t dimensione_pezzo = 4'194'304;
inline constexpr std::int64_t max_byte = 2'147'483'648;
inline constexpr std::int64_t tag = 16;

inline constexpr const char* dimensione_non_valida = "La dimensione deve essere da 1 byte a 2 GiB";

// ceil(byte / 4 MiB); byte must be 1 … 2 GiB.
std::int64_t numero_pezzi(std::int64_t byte);
// The clear size of piece n of a file of `byte` bytes.
std::int64_t misura_pezzo(std::int64_t byte, std::int64_t n);

cripto::Bytes cifra_pezzo(cripto::ByteView chiave, cripto::ByteView prefisso, std::int64_t n, std::int64_t pezzi,
                          cripto::ByteView chiaro);
// The clear piece; ErroreChiamata with the attachment texts when it does not open or its
// fingerprint (lowercase hex SHA-256) differs.
cripto::Bytes decifra_pezzo(cripto::ByteView chiave, cripto::ByteView prefisso, std::int64_t n, std::int64_t pezzi,
                            cripto::ByteView cifrato, const std::string& impronta);
std::string impronta(cripto::ByteView chiaro);

}  // namespace grandi
