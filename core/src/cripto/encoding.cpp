/*
 * Turns bytes into lowercase hex or Base64 and back. One encoder and one decoder serve both Base64
 * forms, told apart by the alphabet or its reverse table and by whether padding is used. The
 * reverse tables are built at compile time from the same strings the encoder reads, so the two
 * directions stay in step.
 */
#include "cripto/encoding.h"

#include <array>

namespace cripto {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";
constexpr char standard_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char url_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<int, 256>;

constexpr DecodeTable decode_table(const char* alphabet) {
    DecodeTable table{};
    // 0 is the value of 'A', so characters outside the alphabet need -1. That includes '=', which
    // makes stray padding fail in decode.
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

std::string encode(ByteView data, const char* alphabet, bool pad) {
    std::string out;
    // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8. Without
    // padding this is up to two more than needed.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits. The single byte 0xff gives the values 63 and 48, so
        // "/w", then "==" when padded.
        std::uint32_t v = data[i] << 16 | (rest == 2 ? data[i + 1] << 8 : 0);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2) out += alphabet[(v >> 6) & 63];
        if (pad) out.append(3 - rest, '=');
    }
    return out;
}

Bytes decode(std::string_view text, const DecodeTable& table, bool padded) {
    auto fail = [] { throw CryptoError("Base64 non valido"); };
    if (padded) {
        if (text.size() % 4 != 0) fail();
        // At most two '=' come off; a third stays in the text and fails the table lookup.
        std::size_t pads = 0;
        while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
        text.remove_suffix(pads);
    }
    // One leftover character carries six bits, too few for a byte.
    if (text.size() % 4 == 1) fail();
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = table[static_cast<unsigned char>(c)];
        if (v < 0) fail();
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // acc holds only bits not yet written. For "/w", 63 << 6 | 48 = 4080 with 12 bits: 255
        // goes out and the low four bits, 0, remain. "/x" would leave 1 and be refused after the
        // loop.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    if (acc != 0) fail();  // unused bits must be zero: one text per byte string
    return out;
}

constexpr DecodeTable standard_table = decode_table(standard_alphabet);
constexpr DecodeTable url_table = decode_table(url_alphabet);

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Uppercase falls through to -1, so each byte string has just one accepted hex form.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string to_hex(ByteView data) {
    std::string out(data.size() * 2, '0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        out[2 * i] = hex_digits[data[i] >> 4];
        out[2 * i + 1] = hex_digits[data[i] & 15];
    }
    return out;
}

Bytes from_hex(std::string_view text) {
    if (text.size() % 2 != 0) throw CryptoError("esadecimale non valido");
    Bytes out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int high = hex_value(text[2 * i]);
        int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) throw CryptoError("esadecimale non valido");
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

std::string to_base64(ByteView data) { return encode(data, standard_alphabet, true); }
Bytes from_base64(std::string_view text) { return decode(text, standard_table, true); }
std::string to_base64url(ByteView data) { return encode(data, url_alphabet, false); }
Bytes from_base64url(std::string_view text) { return decode(text, url_table, false); }

}  // namespace cripto
