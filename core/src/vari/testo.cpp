#include "vari/testo.h"

#include <algorithm>
#include <cctype>

namespace testo {

std::string spazi_tolti(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

bool utf8_valido(cripto::ByteView b) {
    for (std::size_t i = 0; i < b.size();) {
        const std::uint8_t c = b[i];
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > b.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((b[i + k] >> 6) != 2) return false;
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
    for (std::size_t contati = 0; i < s.size() && contati < n; ++contati) {
        ++i;
        while (i < s.size() && (static_cast<std::uint8_t>(s[i]) & 0xc0) == 0x80) ++i;
    }
    return std::string(s.substr(0, i));
}

bool ha_controlli(std::string_view s) {
    return std::any_of(s.begin(), s.end(), controllo);
}

std::vector<std::string_view> parti(std::string_view s, char separatore) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto fine = s.find(separatore);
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
