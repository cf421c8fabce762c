// Small text helpers shared by the operations: trimming, UTF-8 checks and cutting text
// to a number of characters (code points, not bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cripto/bytes.h"

namespace testo {

// Without leading and trailing ASCII white space.
std::string spazi_tolti(std::string_view s);

bool utf8_valido(cripto::ByteView b);
inline bool utf8_valido(std::string_view s) { return utf8_valido(cripto::as_bytes(s)); }

// Characters (code points) of valid UTF-8 text.
std::size_t caratteri(std::string_view s);

// At most `n` characters of UTF-8 text, never splitting one.
std::string primi_caratteri(std::string_view s, std::size_t n);

// Control characters: C0 and DEL.
inline bool controllo(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }
bool ha_controlli(std::string_view s);

// The pieces between the separators, empty ones included: n separators give n+1 pieces.
std::vector<std::string_view> parti(std::string_view s, char separatore);

// Exactly `n` hexadecimal digits; `maiuscole` also admits A-F.
bool esadecimale(std::string_view s, std::size_t n, bool maiuscole = false);

}  // namespace testo
