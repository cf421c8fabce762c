// The blocking HTTP facility the core sends its requests through: libcurl in the
// native build, the host's synchronous request function (XMLHttpRequest in the worker)
// in the WebAssembly build. It keeps nothing between requests.
#pragma once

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
