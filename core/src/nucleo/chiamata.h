// The call convention: reading positional arguments and command data from JSON text,
// and turning results and ErroreChiamata into the answer text.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace json = boost::json;

// A failed operation: Italian text for the user, a status, extra keys for the answer.
class ErroreChiamata : public std::runtime_error {
public:
    ErroreChiamata(std::string testo, std::uint16_t stato, json::value extra = nullptr)
        : std::runtime_error(std::move(testo)), stato_(stato), extra_(std::move(extra)) {}
    std::uint16_t stato() const { return stato_; }
    const json::value& extra() const { return extra_; }

private:
    std::uint16_t stato_;
    json::value extra_;
};

// Positional arguments of a method: a JSON array, anything else counts as none.
class Argomenti {
public:
    explicit Argomenti(std::string_view args);
    std::string stringa(std::size_t i) const;                     // "" unless a JSON string
    std::optional<std::string> stringa_opzionale(std::size_t i) const;
    std::int64_t intero(std::size_t i) const;                     // 0 unless an integer in i64
    std::uint32_t u32(std::size_t i) const { return static_cast<std::uint32_t>(intero(i)); }
    bool booleano(std::size_t i) const;                           // only JSON true
    std::optional<std::int64_t> intero_opzionale(std::size_t i) const;  // nullopt unless an integer

private:
    const json::value* at(std::size_t i) const;
    json::value parsed_;
};

// The JSON data of a command: malformed text counts as null, missing fields as null.
class Dati {
public:
    explicit Dati(std::string_view dati);
    const json::value& valore() const { return parsed_; }
    const json::value* campo(std::string_view nome) const;
    std::string stringa(std::string_view nome) const;
    std::optional<std::string> stringa_opzionale(std::string_view nome) const;
    std::int64_t intero(std::string_view nome) const;
    bool booleano(std::string_view nome) const;

private:
    json::value parsed_;
};

// A string field of a JSON object: "" when absent or not a string.
std::string stringa_di(const json::object& o, std::string_view nome);

// Answers: a success is the value serialised compactly; a failure the object with
// `errore`, `stato` and the extra keys (an extra `stato` replaces the status).
std::string risposta(const json::value& valore);
std::string risposta_errore(std::string_view testo, std::uint16_t stato, const json::value& extra = nullptr);
std::string risposta_errore(const ErroreChiamata& errore);

// Runs f() -> json::value and answers it; failures become the error answer. For the
// operations that take the archive lock only around parts of their work.
template <class F>
std::string protetto(F&& f) {
    try {
        return risposta(f());
    } catch (const ErroreChiamata& e) {
        return risposta_errore(e);
    } catch (const std::exception& e) {
        return risposta_errore(e.what(), 0);
    }
}

namespace testi {
inline constexpr const char* metodo_sconosciuto = "non disponibile nella versione web";
inline constexpr const char* comando_sconosciuto = "comando sconosciuto";
}  // namespace testi
