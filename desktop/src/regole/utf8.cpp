/*
 * Decodes and encodes UTF-8 and provides trimming, counting and cutting by whole characters. The
 * functions that read text advance through it with one strict step function, so they agree on
 * where characters begin and end. Invalid input is not an error: each bad byte counts as one
 * character, and scanning resumes at the byte after it.
 */
#include "regole/utf8.h"

namespace orvena::desktop::utf8 {

namespace {

bool continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

// Needs pos < text.size(), since the first byte is read unchecked. The size returned is at least
// 1, so loops that add it to pos always end.
Step next(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t size;
    char32_t value;
    // Second-byte bounds exclude overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        size = 2, value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        size = 3, value = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        size = 4, value = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return {replacement, 1, false};
    }
    // The length test must come first, as it keeps byte(1) from reading past the end. A truncated
    // sequence E2 82 gives two replacements, one for each byte.
    if (left < size || byte(1) < low || byte(1) > high) return {replacement, 1, false};
    for (std::size_t i = 1; i < size; ++i) {
        if (!continuation(byte(i))) return {replacement, 1, false};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return {value, size, true};
}

std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    // An upper bound, as each code point takes at least one byte.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        Step s = next(text, pos);
        out.push_back(s.code_point);
        pos += s.size;
    }
    return out;
}

// Does not validate: surrogates count as 3 bytes and values above U+10FFFF as 4.
std::size_t encoded_size(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void append(std::string& out, char32_t c) {
    switch (encoded_size(c)) {
    case 1:
        out += static_cast<char>(c);
        break;
    case 2:
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
        break;
    case 3:
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
        break;
    default:
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode(const std::vector<char32_t>& code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t c : code_points) append(out, c);
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    // begin == text.size() means that no visible character has been found yet. For "  a b " begin
    // becomes 2 and end 5, keeping the inner space; for white space alone end stays 0 and the
    // result is empty.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        Step s = next(text, pos);
        if (!(s.valid && is_white_space(s.code_point))) {
            if (begin == text.size()) begin = pos;
            end = pos + s.size;
        }
        pos += s.size;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::size_t length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += next(text, pos).size;
    return count;
}

// Returns a view into the caller's text. An invalid byte counts as the one byte it occupies, not
// the three its replacement would take when encoded.
std::string_view cut(std::string_view text, std::size_t max_chars, std::size_t max_bytes) {
    std::size_t pos = 0;
    for (std::size_t count = 0; pos < text.size() && count < max_chars; ++count) {
        std::size_t size = next(text, pos).size;
        // Stops before a character that does not fit whole: "aé" with 2 bytes allowed gives "a",
        // since 1 + 2 > 2.
        if (pos + size > max_bytes) break;
        pos += size;
    }
    return text.substr(0, pos);
}

}  // namespace orvena::desktop::utf8
