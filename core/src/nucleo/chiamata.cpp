/*
 * Reads call arguments and command data leniently from JSON text and writes answers back as JSON
 * text. Argomenti and Dati parse once on construction, then look values up by position or by name;
 * a missing or wrongly typed value becomes a default or nullopt instead of an error. Both share
 * the same conversion helpers, so the two kinds of input follow the same rules.
 */
#include "nucleo/chiamata.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <limits>

namespace {

// The error_code overload reports malformed text without throwing.
json::value parse_or_null(std::string_view text) {
    boost::system::error_code error;
    json::value parsed = json::parse(text, error);
    return error ? json::value(nullptr) : parsed;
}

// The unsigned branch guards the cast: 9223372036854775807 is returned as it is,
// 9223372036854775808 gives 0. A number written as 1.0 is a double and gives 0 too.
std::int64_t as_i64(const json::value* v) {
    if (v == nullptr) return 0;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v->get_uint64());
    return 0;
}

std::optional<std::string> as_string(const json::value* v) {
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

}  // namespace

Argomenti::Argomenti(std::string_view args) : parsed_(parse_or_null(args)) {}

// The pointer refers into parsed_, so it is valid only while this object lives.
const json::value* Argomenti::at(std::size_t i) const {
    if (!parsed_.is_array() || i >= parsed_.get_array().size()) return nullptr;
    return &parsed_.get_array()[i];
}

std::string Argomenti::stringa(std::size_t i) const { return as_string(at(i)).value_or(""); }
std::optional<std::string> Argomenti::stringa_opzionale(std::size_t i) const { return as_string(at(i)); }
std::int64_t Argomenti::intero(std::size_t i) const { return as_i64(at(i)); }

std::optional<std::int64_t> Argomenti::intero_opzionale(std::size_t i) const {
    const json::value* v = at(i);
    if (v == nullptr || !(v->is_int64() || v->is_uint64())) return std::nullopt;
    return as_i64(v);
}

bool Argomenti::booleano(std::size_t i) const {
    const json::value* v = at(i);
    // No conversion is made: 1 and "true" both read as false.
    return v != nullptr && v->is_bool() && v->get_bool();
}

Dati::Dati(std::string_view dati) : parsed_(parse_or_null(dati)) {}

// A field present with JSON null gives a pointer to a null value, whereas a missing field gives
// nullptr.
const json::value* Dati::campo(std::string_view nome) const {
    return parsed_.is_object() ? parsed_.get_object().if_contains(nome) : nullptr;
}

std::string Dati::stringa(std::string_view nome) const { return as_string(campo(nome)).value_or(""); }
std::optional<std::string> Dati::stringa_opzionale(std::string_view nome) const { return as_string(campo(nome)); }
std::int64_t Dati::intero(std::string_view nome) const { return as_i64(campo(nome)); }

bool Dati::booleano(std::string_view nome) const {
    const json::value* v = campo(nome);
    return v != nullptr && v->is_bool() && v->get_bool();
}

std::string stringa_di(const json::object& o, std::string_view nome) { return as_string(o.if_contains(nome)).value_or(""); }

std::string risposta(const json::value& valore) { return json::serialize(valore); }

std::string risposta_errore(std::string_view testo, std::uint16_t stato, const json::value& extra) {
    json::object out;
    out["errore"] = testo;
    out["stato"] = stato;
    // Runs after `stato` is set, so an extra `stato` wins: status 409 with extra {"stato": 0}
    // answers 0. `errore` is skipped to keep the message. An extra that is not an object adds
    // nothing.
    if (extra.is_object())
        for (const auto& [key, value] : extra.get_object())
            if (key != "errore") out[key] = value;
    return json::serialize(out);
}

std::string risposta_errore(const ErroreChiamata& errore) {
    return risposta_errore(errore.what(), errore.stato(), errore.extra());
}
