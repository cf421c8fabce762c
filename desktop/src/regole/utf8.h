// UTF-8 walking shared by the file-name and proxy rules. A byte that starts no
// well-formed sequence counts as one character of one byte, read as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvena::desktop::utf8 {

constexpr char32_t replacement = 0xFFFD;

struct Step {
    char32_t code_point;
    std::size_t size;
    bool valid;
};

// The character that starts at byte pos (pos < text.size()).
Step next(std::string_view text, std::size_t pos);

// Every invalid byte becomes its own U+FFFD.
std::vector<char32_t> decode(std::string_view text);
std::string encode(const std::vector<char32_t>& code_points);

std::size_t encoded_size(char32_t c);
void append(std::string& out, char32_t c);

// Unicode White_Space.
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view text);

std::size_t length(std::string_view text);
// The longest prefix within both limits that ends between characters.
std::string_view cut(std::string_view text, std::size_t max_chars, std::size_t max_bytes);

}  // namespace orvena::desktop::utf8
