#include "regole/base64.h"

#include <array>
#include <cstdint>

namespace orvena::desktop {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol values by byte; -1 for every byte outside the alphabet, '=' included.
constexpr std::array<std::int32_t, 256> values = [] {
    std::array<std::int32_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int32_t>(i);
    return table;
}();

std::int32_t value(char c) {
    return values[static_cast<unsigned char>(c)];
}

}  // namespace

std::optional<std::string> decodifica_base64_canonica(std::string_view testo) {
    const std::size_t n = testo.size();
    if (n % 4 != 0) return std::nullopt;
    if (n == 0) return std::string();

    const std::size_t padding = testo[n - 1] != '=' ? 0 : testo[n - 2] != '=' ? 1 : 2;
    std::string out(n / 4 * 3 - padding, '\0');
    char* o = out.data();
    const char* in = testo.data();

    // All quads but the last are full; a '=' among them is not in the table.
    for (const char* end = in + n - 4; in < end; in += 4) {
        std::int32_t a = value(in[0]), b = value(in[1]), c = value(in[2]), d = value(in[3]);
        if ((a | b | c | d) < 0) return std::nullopt;
        std::uint32_t v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v);
    }

    std::int32_t a = value(in[0]), b = value(in[1]);
    std::int32_t c = padding < 2 ? value(in[2]) : 0;
    std::int32_t d = padding < 1 ? value(in[3]) : 0;
    if ((a | b | c | d) < 0) return std::nullopt;
    std::uint32_t v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    // Bits past the last whole byte must be zero, or two spellings would give the same bytes.
    if ((padding == 1 && (v & 0xFF)) || (padding == 2 && (v & 0xFFFF))) return std::nullopt;
    *o++ = static_cast<char>(v >> 16);
    if (padding < 2) *o++ = static_cast<char>(v >> 8);
    if (padding < 1) *o++ = static_cast<char>(v);
    return out;
}

std::string codifica_base64(std::string_view dati) {
    std::string out((dati.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    const auto byte = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(dati[k]));
    };
    std::size_t i = 0;
    for (; i + 3 <= dati.size(); i += 3) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    if (std::size_t left = dati.size() - i; left > 0) {
        std::uint32_t v = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        if (left == 2) *o = alphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace orvena::desktop
