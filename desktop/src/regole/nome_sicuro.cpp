/*
 * Turns an arbitrary name into one that can be saved, and derives numbered variants from it.
 * Cleaning works on decoded code points in a fixed order: drop forbidden characters, trim, cut to
 * the limits, strip the end, then escape device names. The variants work on the UTF-8 text and cut
 * the stem so that the number and extension still fit.
 */
#include "regole/nome_sicuro.h"

#include <algorithm>
#include <array>
#include <vector>

#include "regole/utf8.h"

namespace orvena::desktop {

namespace {

constexpr std::size_t max_chars = 150;
constexpr std::size_t max_bytes = 240;
// A cut extension leaves the stem room for at least one character of up to 4 bytes.
constexpr std::size_t extension_chars = 149;
constexpr std::size_t extension_bytes = 236;

bool forbidden(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

// Keeps the longest prefix within both limits; sizes are those of the encoded form, so no
// character is split.
void cut(std::vector<char32_t>& name, std::size_t chars, std::size_t bytes) {
    std::size_t count = 0, size = 0;
    while (count < name.size() && count < chars && size + utf8::encoded_size(name[count]) <= bytes)
        size += utf8::encoded_size(name[count++]);
    name.resize(count);
}

char32_t ascii_upper(char32_t c) {
    return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

// Names Windows maps to devices whatever the extension, e.g. "con.txt".
bool reserved(const std::vector<char32_t>& name) {
    // The stem ends at the first full stop, less any white space before it: "con .txt" gives "CON"
    // and "com1.tar.gz" gives "COM1".
    auto end = std::find(name.begin(), name.end(), U'.');
    while (end != name.begin() && utf8::is_white_space(*(end - 1))) --end;
    std::u32string stem(name.begin(), end);
    std::transform(stem.begin(), stem.end(), stem.begin(), ascii_upper);

    static constexpr std::array<std::u32string_view, 6> fixed = {
        U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"};
    if (std::find(fixed.begin(), fixed.end(), stem) != fixed.end()) return true;
    if (stem.size() != 4) return false;
    std::u32string_view prefix(stem.data(), 3);
    char32_t digit = stem[3];
    bool numbered = (digit >= U'1' && digit <= U'9') ||
                    digit == U'\u00B9' || digit == U'\u00B2' || digit == U'\u00B3';  // superscript 1, 2, 3
    return numbered && (prefix == U"COM" || prefix == U"LPT");
}

}  // namespace

std::string nome_sicuro(std::string_view nome) {
    std::vector<char32_t> name = utf8::decode(nome);
    std::erase_if(name, forbidden);

    auto first = std::find_if_not(name.begin(), name.end(), utf8::is_white_space);
    // The reverse search stops at first, so a name of white space alone gives an empty range.
    auto last = std::find_if_not(name.rbegin(), std::make_reverse_iterator(first), utf8::is_white_space);
    name = std::vector<char32_t>(first, last.base());

    // Cutting comes before the stripping below because a cut can leave a full stop or space at the
    // end.
    cut(name, max_chars, max_bytes);
    while (!name.empty() && (name.back() == U'.' || name.back() == U' ')) name.pop_back();
    if (name.empty()) return "allegato";

    if (reserved(name)) {
        // One character and one byte less, so the underscore keeps the name within the limits.
        cut(name, max_chars - 1, max_bytes - 1);
        name.insert(name.begin(), U'_');
    }
    return utf8::encode(name);
}

std::string nome_candidato(std::string_view sicuro, std::uint32_t tentativo) {
    if (tentativo == 0) return std::string(sicuro);

    // A leading full stop starts a hidden name, not an extension.
    std::size_t dot = sicuro.rfind('.');
    // With no extension, dot is the end of the text and the extension is empty.
    if (dot == std::string_view::npos || dot == 0) dot = sicuro.size();
    std::string_view stem = sicuro.substr(0, dot), extension = sicuro.substr(dot);

    std::string tail = " (" + std::to_string(tentativo) + ")";
    const std::size_t s = tail.size();
    // The extension is cut first, which holds the tail to 149 characters and 236 bytes, so the
    // subtractions below cannot wrap around. "foto.jpg" at attempt 2 has the tail " (2).jpg" and
    // becomes "foto (2).jpg".
    tail += utf8::cut(extension, extension_chars - s, extension_bytes - s);

    std::string candidate(utf8::cut(stem, max_chars - utf8::length(tail), max_bytes - tail.size()));
    return candidate + tail;
}

}  // namespace orvena::desktop
