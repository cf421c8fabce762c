// The blocking HTTP facility the core sends its requests through: libcurl in the
// native build, the host's synchronous request function (XMLHttpRequest in the worker)
// in the WebAssembly build. It keeps nothing between requests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cripto/bytes.h"

namespace trasporto {

using cripto::Bytes;

struct Richiesta {
    std::string metodo;  // GET, POST, PUT, DELETE
    std::string url;
    std::vector<std::pair<std::string, std::string>> intestazioni;
    std::optional<Bytes> corpo;
    std::size_t limite = 0;  // largest answer body accepted
};

// A refusal's body (status outside 2xx) is kept up to this size even when the request's
// own limit is smaller, so the server's error text is never lost.
inline constexpr std::size_t limite_rifiuto = 64 * 1024;

inline std::size_t limite_effettivo(const Richiesta& r, std::uint16_t stato) {
    bool riuscita = stato >= 200 && stato <= 299;
    return riuscita ? r.limite : std::max(r.limite, limite_rifiuto);
}

struct Risposta {
    std::uint16_t stato = 0;
    Bytes corpo;
    bool oltre_limite = false;  // the body was longer than the request's limit (and dropped)
};

class Http {
public:
    virtual ~Http() = default;
    // No value: the request was not completed (no connection, refused, status 0).
    virtual std::optional<Risposta> invia(const Richiesta& richiesta) = 0;
};

Http& http_di_sistema();

}  // namespace trasporto
