/*
 * Keeps only the links that match one fixed prefix plus a fixed-length code, in their original
 * order and with duplicates kept.
 */
#include "regole/collegamenti.h"

#include <algorithm>

namespace orvena::desktop {

namespace {

constexpr std::string_view prefix = "divodidira://social/web?s=";
constexpr std::size_t digits = 32;

bool lowercase_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool link_ammesso(std::string_view link) {
    // The exact length check, 26 + 32 = 58 characters, means that the code below has neither
    // missing nor surplus characters.
    if (link.size() != prefix.size() + digits || !link.starts_with(prefix)) return false;
    std::string_view code = link.substr(prefix.size());
    return std::all_of(code.begin(), code.end(), lowercase_hex);
}

std::vector<std::string> filtra_link(const std::vector<std::string>& links) {
    std::vector<std::string> kept;
    std::copy_if(links.begin(), links.end(), std::back_inserter(kept),
                 [](const std::string& link) { return link_ammesso(link); });
    return kept;
}

}  // namespace orvena::desktop
