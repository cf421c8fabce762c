/*
 * Turns API calls into HTTP requests and their answers into values or `ErroreChiamata`. Each
 * `Server` method builds on `richiesta`, sends through `http_` and passes the result to
 * `mappa_json` or `mappa_binaria`, which decide what counts as a failure. An error's status is the
 * server's own for a refusal and 0 when no usable answer came.
 */
#include "trasporto/server.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace trasporto {

namespace {

ErroreChiamata nessuna_risposta() {
    // Status 0 with the `rete` key lets callers tell a missing answer from a refusal.
    return ErroreChiamata(testi::nessuna_connessione, 0, json::object{{"rete", true}});
}

// A refusal: the server's `errore` text when it has one, its whole body as extra keys.
ErroreChiamata rifiuto(const Risposta& r) {
    // Parsing with an error code keeps a body that is not JSON, or is empty, from throwing: it
    // becomes null and the generic text is used.
    boost::system::error_code ec;
    json::value body = json::parse(std::string_view(reinterpret_cast<const char*>(r.corpo.data()), r.corpo.size()), ec);
    if (ec) body = nullptr;
    std::string testo = testi::errore_server;
    if (body.is_object())
        if (const auto* errore = body.get_object().if_contains("errore"); errore && errore->is_string())
            testo = std::string(errore->get_string());
    return ErroreChiamata(testo, r.stato, std::move(body));
}

bool riuscita(const Risposta& r) { return r.stato >= 200 && r.stato <= 299; }

}  // namespace

Richiesta Server::richiesta(std::string metodo, std::string_view path, std::size_t limite) const {
    Richiesta r;
    r.metodo = std::move(metodo);
    // Joined with no separator, so `path` must bring its own leading slash when `base_` does not
    // end with one.
    r.url = base_ + std::string(path);
    r.limite = limite;
    if (token_) r.intestazioni.emplace_back("Authorization", "Bearer " + *token_);
    return r;
}

json::value Server::leggi(std::string_view path) { return mappa_json(http_.invia(richiesta("GET", path, limite_json))); }

json::value Server::elimina(std::string_view path) {
    return mappa_json(http_.invia(richiesta("DELETE", path, limite_json)));
}

json::value Server::chiama(std::string_view path, const json::value& corpo) {
    Richiesta r = richiesta("POST", path, limite_json);
    std::string testo = json::serialize(corpo);
    r.corpo = Bytes(testo.begin(), testo.end());
    r.intestazioni.emplace_back("Content-Type", "application/json");
    return mappa_json(http_.invia(r));
}

json::value Server::carica(std::string_view path, cripto::ByteView dati) {
    Richiesta r = richiesta("PUT", path, limite_json);
    r.corpo = Bytes(dati.begin(), dati.end());
    r.intestazioni.emplace_back("Content-Type", "application/octet-stream");
    return mappa_json(http_.invia(r));
}

Bytes Server::scarica(std::string_view path, std::size_t limite) {
    return mappa_binaria(http_.invia(richiesta("GET", path, limite)));
}

json::value mappa_json(const std::optional<Risposta>& risposta) {
    // An answer over the limit counts as no answer, even when its status was a refusal, because
    // its body was dropped.
    if (!risposta || risposta->oltre_limite) throw nessuna_risposta();
    if (!riuscita(*risposta)) throw rifiuto(*risposta);
    // A success with no body is valid and gives null, so callers expecting an object must check
    // the kind.
    if (risposta->corpo.empty()) return nullptr;
    boost::system::error_code ec;
    json::value value = json::parse(
        std::string_view(reinterpret_cast<const char*>(risposta->corpo.data()), risposta->corpo.size()), ec);
    // Status 0 but no `rete` key: the server did answer, only not with JSON.
    if (ec) throw ErroreChiamata(testi::risposta_non_valida, 0);
    return value;
}

Bytes mappa_binaria(const std::optional<Risposta>& risposta) {
    if (!risposta) throw nessuna_risposta();
    // Tested before the size, so an oversized refusal still reports its status, with the generic
    // text in place of the dropped body.
    if (!riuscita(*risposta)) throw rifiuto(*risposta);
    if (risposta->oltre_limite) throw ErroreChiamata(testi::troppo_grande, 0);
    return risposta->corpo;
}

std::string token_richiesto(const archivio::StatoNucleo& stato) {
    if (!stato.token) throw ErroreChiamata(testi::non_registrato, 401);
    return *stato.token;
}

// Only a 401 on a linked device is changed, into an error with the `scollegato` key; every other
// error is returned as it came.
ErroreChiamata durante_sincronizzazione(const ErroreChiamata& errore, const archivio::StatoNucleo& stato) {
    if (errore.stato() == 401 && stato.dispositivo)
        return ErroreChiamata(testi::scollegato, 401, json::object{{"scollegato", true}});
    return errore;
}

std::string proxy_visibile(std::string_view url) {
    auto scheme_end = url.find("://");
    // The last @ ends the credentials, so a password containing one is masked whole: `u:a@b`
    // before the host shows as `u:•••`.
    auto at = url.rfind('@');
    // The position test also keeps the length computed below from wrapping when the @ comes before
    // the end of the scheme mark.
    if (scheme_end == std::string_view::npos || at == std::string_view::npos || at < scheme_end + 3) return std::string(url);
    std::string_view credentials = url.substr(scheme_end + 3, at - scheme_end - 3);
    auto colon = credentials.find(':');
    // A user name without a password has nothing to mask.
    if (colon == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, scheme_end + 3)) + std::string(credentials.substr(0, colon)) + ":•••@" +
           std::string(url.substr(at + 1));
}

}  // namespace trasporto
