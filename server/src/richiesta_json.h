// Reading requests: the path and query parameters, JSON bodies and their fields, and
// the refusal a handler throws when something is not in its form.
#pragma once

#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

namespace http = boost::beast::http;
namespace json = boost::json;
using Richiesta = http::request<http::string_body>;
using Risposta = http::response<http::string_body>;

struct Rifiuto {
    http::status stato;
    std::string testo;
    std::optional<std::int64_t> riprova_tra_s = std::nullopt;  // sent as `riprova_tra` when over a budget
    json::object campi = {};  // further fields of the answer, beside `errore`
};

inline constexpr std::int64_t max_attesa_s = 50;

std::string_view percorso(const Richiesta& r);
std::optional<std::string_view> parametro(const Richiesta& r, std::string_view nome);
// Every parameter of the query, percent-decoded, in order; refused with `testo` when
// the target is not well formed.
std::vector<std::pair<std::string, std::string>> parametri_decodificati(const Richiesta& r, const char* testo);
std::optional<std::int64_t> numero(std::string_view text);
// The long-poll seconds of `attendi`: absent 0, at most max_attesa_s; refused when not a number.
std::int64_t secondi_attesa(const Richiesta& r);
// The bearer token of the request, or empty.
std::string token_portatore(const Richiesta& r);

std::optional<std::int64_t> intero_json(const json::value* v);
json::object oggetto_json(const Richiesta& r);
// A string field; absent or of another type is refused with `testo`.
std::string testo_json(const json::object& o, std::string_view chiave, const char* testo);
// A string field that may be absent or null; an empty text counts as absent.
std::optional<std::string> testo_facoltativo(const json::object& o, std::string_view chiave, const char* testo);

}  // namespace server
