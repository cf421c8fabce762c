// Large files: up to 2 GiB, encrypted and uploaded in pieces of 4 MiB of file each, every
// piece with its own 16-byte tag. Whether a declared size fits its pieces, each piece's
// exact size, and how long an unfinished file waits for its pieces. A complete file goes
// as a blob does (regola_allegati.h), counting from when its last piece arrived.
#pragma once

#include <cstdint>

namespace server {

inline constexpr std::int64_t pezzo_chiaro_byte = 4'194'304;
inline constexpr std::int64_t tag_pezzo_byte = 16;
inline constexpr std::int64_t pezzo_byte = pezzo_chiaro_byte + tag_pezzo_byte;
inline constexpr std::int64_t max_pezzi = 512;
inline constexpr std::int64_t max_grande_chiaro_byte = max_pezzi * pezzo_chiaro_byte;  // 2 GiB
// An unfinished file goes this long after its latest piece (or its creation).
inline constexpr std::int64_t attesa_pezzi_ms = 24LL * 3600 * 1000;

// Every piece but the last is whole; the last holds 1 to 4 MiB of file.
inline bool byte_coerenti(std::int64_t byte, std::int64_t pezzi) {
    if (pezzi < 1 || pezzi > max_pezzi) return false;
    const std::int64_t prima = (pezzi - 1) * pezzo_byte;
    return byte > prima + tag_pezzo_byte && byte <= prima + pezzo_byte &&
           byte - tag_pezzo_byte * pezzi <= max_grande_chiaro_byte;
}

// For a size byte_coerenti accepts and an index below `pezzi`.
inline std::int64_t byte_del_pezzo(std::int64_t byte, std::int64_t pezzi, std::int64_t indice) {
    return indice + 1 < pezzi ? pezzo_byte : byte - (pezzi - 1) * pezzo_byte;
}

}  // namespace server
