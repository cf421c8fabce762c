// Text encodings of bytes. Decoding is strict: a wrong character, length or padding,
// or non-zero unused bits, is a CryptoError, so every text has one byte string.
#pragma once

#include <string>
#include <string_view>

#include "cripto/bytes.h"

namespace cripto {

std::string to_hex(ByteView data);            // lowercase
Bytes from_hex(std::string_view text);        // lowercase only

std::string to_base64(ByteView data);         // standard alphabet, '=' padding
Bytes from_base64(std::string_view text);

std::string to_base64url(ByteView data);      // URL-safe alphabet, no padding
Bytes from_base64url(std::string_view text);

}  // namespace cripto
