/*
 * Orders two version strings by semantic-version precedence. Each string is parsed into three
 * numbers and a list of pre-release identifiers, or refused as a whole. Only when both parse are
 * the numbers compared, left to right, and then the pre-release identifiers. The identifiers are
 * held as string_views, not copies, so a parsed value must not outlive the text it was read from.
 */
#include "regole/versione.h"

#include "vari/testo.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace orvena::desktop {
namespace {

struct Versione {
    unsigned long long numeri[3] = {};
    std::vector<std::string_view> pre;  // pre-release identifiers; none for a release
};

bool numerico(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identificatore(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// A number without leading zeros that fits 64 bits.
bool numero(std::string_view s, unsigned long long& n) {
    if (!numerico(s) || (s.size() > 1 && s[0] == '0')) return false;
    return std::from_chars(s.data(), s.data() + s.size(), n).ec == std::errc{};
}

// Works from the back: the build metadata is checked and cut off before '-' is sought, so a hyphen
// inside the metadata does not start a pre-release. "1.2.3-rc.1+a-b" shrinks to "1.2.3-rc.1", then
// to "1.2.3" with rc and 1 in pre.
std::optional<Versione> leggi(std::string_view scritta) {
    if (scritta.size() > 256) return std::nullopt;
    if (const auto piu = scritta.find('+'); piu != std::string_view::npos) {
        for (auto id : testo::parti(scritta.substr(piu + 1), '.'))
            if (!identificatore(id)) return std::nullopt;
        scritta = scritta.substr(0, piu);
    }
    Versione v;
    // Only the first '-' separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
    // single identifier "a-b".
    if (const auto meno = scritta.find('-'); meno != std::string_view::npos) {
        v.pre = testo::parti(scritta.substr(meno + 1), '.');
        for (auto id : v.pre) {
            // Only the check matters here ("01" is refused); the comparison works on the text.
            unsigned long long ignorato;
            if (!identificatore(id) || (numerico(id) && !numero(id, ignorato))) return std::nullopt;
        }
        scritta = scritta.substr(0, meno);
    }
    const auto numeri = testo::parti(scritta, '.');
    if (numeri.size() != 3) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (!numero(numeri[i], v.numeri[i])) return std::nullopt;
    return v;
}

int confronta_identificatori(std::string_view a, std::string_view b) {
    const bool na = numerico(a), nb = numerico(b);
    if (na && nb) {
        // With no leading zeros the longer number is the larger, so "9" precedes "10"; at equal
        // length, text order is numeric order.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
        return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
    }
    if (na != nb) return na ? -1 : 1;  // numeric identifiers come first
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

}  // namespace

std::optional<int> confronta_versioni(std::string_view a, std::string_view b) {
    const auto va = leggi(a), vb = leggi(b);
    if (!va || !vb) return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (va->numeri[i] != vb->numeri[i]) return va->numeri[i] < vb->numeri[i] ? -1 : 1;
    // A pre-release precedes its release.
    if (va->pre.empty() || vb->pre.empty()) return va->pre.empty() == vb->pre.empty() ? 0 : va->pre.empty() ? 1 : -1;
    for (std::size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
        if (int c = confronta_identificatori(va->pre[i], vb->pre[i])) return c;
    // All shared identifiers are equal, so the shorter list comes first: 1.0.0-alpha precedes
    // 1.0.0-alpha.1.
    return va->pre.size() == vb->pre.size() ? 0 : va->pre.size() < vb->pre.size() ? -1 : 1;
}

}  // namespace orvena::desktop
