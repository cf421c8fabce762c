/*
 * Cleans, checks and cuts short texts by working directly on their UTF-8 bytes, with no state
 * between calls. Counting and cutting look only at the top two bits of each byte, so they rely on
 * valid input. The control filters instead go through per_carattere, which validates each sequence
 * with utf8_valido and so copes with broken bytes. pulito chains filter, trim and cut. parti hands
 * out views into the caller's text, which must outlive them.
 */
#include "vari/testo.h"

#include <algorithm>
#include <cctype>

namespace testo {

// Controls go first so that a space hidden behind one is still trimmed, and the cut comes last so
// that only characters that are kept count towards n.
std::string pulito(std::string_view s, std::size_t n) { return primi_caratteri(spazi_tolti(senza_controlli(s)), n); }

std::string spazi_tolti(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

bool utf8_valido(cripto::ByteView b) {
    for (std::size_t i = 0; i < b.size();) {
        const std::uint8_t c = b[i];
        // The lead byte's high bits give the length: 0xe2 >> 4 is 14, so three bytes. A stray
        // continuation byte such as 0x80 matches no case and gives 0.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > b.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((b[i + k] >> 6) != 2) return false;
        // Right bit patterns are not enough. Overlong forms are refused (c0, c1, e0 before a0, f0
        // before 90), as are surrogates (ed from a0) and values past U+10FFFF (f4 from 90, and f5
        // upwards).
        if (n == 2 && c < 0xc2) return false;
        if (n == 3 && ((c == 0xe0 && b[i + 1] < 0xa0) || (c == 0xed && b[i + 1] >= 0xa0))) return false;
        if (n == 4 && ((c == 0xf0 && b[i + 1] < 0x90) || c > 0xf4 || (c == 0xf4 && b[i + 1] >= 0x90))) return false;
        i += n;
    }
    return true;
}

std::size_t caratteri(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<std::uint8_t>(c) & 0xc0) != 0x80; }));
}

std::string primi_caratteri(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // The index always rests on the start of a character or the end: with n = 1, "èa" gives the
    // two bytes of "è".
    for (std::size_t contati = 0; i < s.size() && contati < n; ++contati) {
        ++i;
        while (i < s.size() && (static_cast<std::uint8_t>(s[i]) & 0xc0) == 0x80) ++i;
    }
    return std::string(s.substr(0, i));
}

bool controllo(char32_t c) {
    // Cc, then Cf as Unicode 15 lists it.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    static constexpr std::pair<char32_t, char32_t> formato[] = {
        {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},   {0x06dd, 0x06dd},   {0x070f, 0x070f},
        {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},   {0x200b, 0x200f},   {0x202a, 0x202e},
        {0x2060, 0x2064},   {0x2066, 0x206f},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
        {0x110cd, 0x110cd}, {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
        {0xe0020, 0xe007f},
    };
    return std::any_of(std::begin(formato), std::end(formato),
                       [&](const auto& r) { return c >= r.first && c <= r.second; });
}

namespace {

// Each character of UTF-8 text with its bytes; a byte that starts no valid sequence
// stands for itself (U+FFFD, never a control).
template <class F>
void per_carattere(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<std::uint8_t>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size() || !utf8_valido(s.substr(i, n))) {
            // Only one byte is skipped, so a good character right after a broken one is still
            // found: in c3 41 the c3 is reported alone and then 'A' is read normally.
            f(U'\ufffd', s.substr(i, 1));
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits, 0x0f for three bytes. For e2 82 ac the
        // value grows from 0x2 to 0x82 to 0x20ac.
        char32_t punto = n == 1 ? c : c & (0x7f >> n);
        for (std::size_t k = 1; k < n; ++k) punto = punto << 6 | (static_cast<std::uint8_t>(s[i + k]) & 0x3f);
        f(punto, s.substr(i, n));
        i += n;
    }
}

}  // namespace

bool ha_controlli(std::string_view s) {
    bool trovato = false;
    per_carattere(s, [&](char32_t c, std::string_view) { trovato = trovato || controllo(c); });
    return trovato;
}

std::string senza_controlli(std::string_view s, char anche) {
    std::string out;
    per_carattere(s, [&](char32_t c, std::string_view byte) {
        if (!controllo(c) && !(anche != '\0' && c == static_cast<unsigned char>(anche))) out.append(byte);
    });
    return out;
}

std::vector<std::string_view> parti(std::string_view s, char separatore) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto fine = s.find(separatore);
        // On the last piece `fine` is npos and substr takes the rest. "a::b" gives "a", "" and
        // "b", and an empty text gives one empty piece.
        out.push_back(s.substr(0, fine));
        if (fine == std::string_view::npos) return out;
        s.remove_prefix(fine + 1);
    }
}

bool esadecimale(std::string_view s, std::size_t n, bool maiuscole) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [&](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (maiuscole && c >= 'A' && c <= 'F');
           });
}

}  // namespace testo
