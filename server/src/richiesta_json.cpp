/*
 * Turns the raw target, headers and body of a request into checked values for the handlers. Some
 * readers return an empty result for missing or unusable input and leave the decision to the
 * caller; others throw Rifiuto with a bad-request status, which ends the handler.
 */
#include "richiesta_json.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <charconv>

namespace server {

std::string_view percorso(const Richiesta& r) {
    std::string_view target(r.target().data(), r.target().size());
    return target.substr(0, target.find('?'));
}

// Gives the first match, not percent-decoded, as a view into the target, so it must not outlive
// the request. A name without "=" gives empty text, not nullopt: in "?a&b=2", a is "" and b is
// "2".
std::optional<std::string_view> parametro(const Richiesta& r, std::string_view nome) {
    std::string_view target(r.target().data(), r.target().size());
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == nome) return eq == std::string_view::npos ? "" : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> parametri_decodificati(const Richiesta& r, const char* testo) {
    auto url = boost::urls::parse_origin_form(std::string_view(r.target().data(), r.target().size()));
    if (!url) throw Rifiuto{http::status::bad_request, testo};
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : url->params()) out.emplace_back(p.key, p.value);
    return out;
}

// The whole text must be one number that fits 64 bits: "12x", "+5" and "" give nullopt. "-3"
// passes, so callers check the range themselves.
std::optional<std::int64_t> numero(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::int64_t secondi_attesa(const Richiesta& r) {
    auto text = parametro(r, "attendi");
    if (!text) return 0;
    auto v = numero(*text);
    if (!v || *v < 0) throw Rifiuto{http::status::bad_request, "attesa non valida"};
    // A longer wait is shortened, not refused: attendi=600 becomes 50.
    return std::min(*v, max_attesa_s);
}

std::string token_portatore(const Richiesta& r) {
    auto auth = r[http::field::authorization];
    return auth.starts_with("Bearer ") ? std::string(auth.substr(7)) : std::string();
}

// The parser keeps integers above INT64_MAX as unsigned, and those give nullopt here; so does 5.0,
// which is a double.
std::optional<std::int64_t> intero_json(const json::value* v) {
    if (v == nullptr) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->get_uint64());
    return std::nullopt;
}

json::object oggetto_json(const Richiesta& r) {
    boost::system::error_code ec;
    json::value v = json::parse(r.body(), ec);
    if (ec || !v.is_object()) throw Rifiuto{http::status::bad_request, "richiesta non valida: serve un oggetto JSON"};
    return std::move(v.get_object());
}

// An empty string is accepted here, unlike in testo_facoltativo, where it counts as absent.
std::string testo_json(const json::object& o, std::string_view chiave, const char* testo) {
    const json::value* v = o.if_contains(chiave);
    if (v == nullptr || !v->is_string()) throw Rifiuto{http::status::bad_request, testo};
    return std::string(v->get_string());
}

std::optional<std::string> testo_facoltativo(const json::object& o, std::string_view chiave, const char* testo) {
    const json::value* v = o.if_contains(chiave);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw Rifiuto{http::status::bad_request, testo};
    if (v->get_string().empty()) return std::nullopt;
    return std::string(v->get_string());
}

}  // namespace server
