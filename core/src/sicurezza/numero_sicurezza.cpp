/*
 * Derives the digits two people compare from account ids and keys. Each half comes from repeated
 * SHA-512, and the ordered pair is hashed again for the QR.
 */
#include "sicurezza/numero_sicurezza.h"

#include <algorithm>
#include <cstdio>

#include "cripto/encoding.h"
#include "cripto/hash.h"

namespace sicurezza {

std::string meta_numero(std::string_view account, cripto::ByteView chiave) {
    cripto::Bytes h = cripto::sha512(cripto::concat({cripto::as_bytes("orvena-chat/impronta/v1"), chiave, cripto::as_bytes(account)}));
    // The key stays at the back of the buffer; each round overwrites only the 64 hash bytes in
    // front.
    cripto::Bytes giro(h.size() + chiave.size());
    std::copy(chiave.begin(), chiave.end(), giro.begin() + static_cast<std::ptrdiff_t>(h.size()));
    for (int i = 0; i < giri; ++i) {
        std::copy(h.begin(), h.end(), giro.begin());
        h = cripto::sha512(giro);
    }
    std::string out;
    for (int g = 0; g < 6; ++g) {
        std::uint64_t v = 0;
        // Five bytes form one big-endian number: 00 00 01 86 A1 is 100001, which gives "00001".
        for (int b = 0; b < 5; ++b) v = (v << 8) | h[static_cast<std::size_t>(g * 5 + b)];
        char cifre[8];
        std::snprintf(cifre, sizeof cifre, "%05u", static_cast<unsigned>(v % 100000));
        if (g) out += ' ';
        out += cifre;
    }
    return out;
}

std::string numero(const std::string& mia, const std::string& sua) { return mia < sua ? mia + " " + sua : sua + " " + mia; }

std::string testo_qr(const std::string& numero) {
    return "DIVODIDIRA:V1:" + cripto::to_hex(cripto::sha256(cripto::as_bytes(numero)));
}

}  // namespace sicurezza
