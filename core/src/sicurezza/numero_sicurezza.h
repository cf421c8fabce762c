// Safety numbers: thirty digits per account from its id and identity key, sixty for a
// pair (the same on both sides), and the text of the QR that carries them.
#pragma once

#include <string>
#include <string_view>

#include "cripto/bytes.h"

namespace sicurezza {

inline constexpr int giri = 5200;

// Six groups of five digits, leading zeros kept, joined by spaces.
std::string meta_numero(std::string_view account, cripto::ByteView chiave);
// The two halves, the smaller text first.
std::string numero(const std::string& mia, const std::string& sua);
// "DIVODIDIRA:V1:" and the SHA-256 of the number's text, in hex.
std::string testo_qr(const std::string& numero);

}  // namespace sicurezza
