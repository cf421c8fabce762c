// Requests to the chat server in the forms the core uses, and the mapping of their
// answers to results or ErroreChiamata.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "archivio/stato_nucleo.h"
#include "nucleo/chiamata.h"
#include "trasporto/http.h"

namespace trasporto {

inline constexpr std::size_t limite_json = 64u * 1024 * 1024;

namespace testi {
inline constexpr const char* non_registrato = "Non sei registrato";
inline constexpr const char* nessuna_connessione = "Nessuna connessione: controlla la rete.";
inline constexpr const char* risposta_non_valida = "risposta del server non valida";
inline constexpr const char* errore_server = "errore del server";
inline constexpr const char* troppo_grande = "file troppo grande";
inline constexpr const char* scollegato = "Questo dispositivo è stato scollegato dal telefono principale.";
}  // namespace testi

// One server and, for authenticated operations, the token taken when the operation began.
class Server {
public:
    Server(Http& http, std::string base, std::optional<std::string> token)
        : http_(http), base_(std::move(base)), token_(std::move(token)) {}

    json::value leggi(std::string_view path);                           // GET, JSON answer
    json::value chiama(std::string_view path, const json::value& corpo);  // POST JSON
    json::value elimina(std::string_view path);                         // DELETE
    json::value carica(std::string_view path, cripto::ByteView dati);    // PUT bytes
    Bytes scarica(std::string_view path, std::size_t limite);            // GET bytes

private:
    Richiesta richiesta(std::string metodo, std::string_view path, std::size_t limite) const;
    Http& http_;
    std::string base_;
    std::optional<std::string> token_;
};

json::value mappa_json(const std::optional<Risposta>& risposta);
Bytes mappa_binaria(const std::optional<Risposta>& risposta);

// The token of an operation that needs the account: "Non sei registrato" (401) without one.
std::string token_richiesto(const archivio::StatoNucleo& stato);

// During synchronisation a 401 on a linked device means it was unlinked.
ErroreChiamata durante_sincronizzazione(const ErroreChiamata& errore, const archivio::StatoNucleo& stato);

// A proxy URL as shown to the user: the password becomes "•••".
std::string proxy_visibile(std::string_view url);

}  // namespace trasporto
