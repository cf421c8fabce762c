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

// Unicode categories Cc and Cf: controls (C0, DEL, C1) and format characters (bidi
// marks, embeddings and isolates, zero-width characters, the byte order mark, tags...).
bool controllo(char32_t c);
// Whether UTF-8 text holds one; and the text without them (':' too, with `anche`).
bool ha_controlli(std::string_view s);
std::string senza_controlli(std::string_view s, char anche = '\0');

// A name or short text from a person or a peer: without controls, trimmed, at most `n`
// characters.
std::string pulito(std::string_view s, std::size_t n);

// The pieces between the separators, empty ones included: n separators give n+1 pieces.
std::vector<std::string_view> parti(std::string_view s, char separatore);

// Exactly `n` hexadecimal digits; `maiuscole` also admits A-F.
bool esadecimale(std::string_view s, std::size_t n, bool maiuscole = false);

}  // namespace testo
