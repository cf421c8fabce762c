// The routes driven in this process, without a socket: a store in memory, the
// configuration a test gives, and one account whose token goes on every request.
#pragma once

#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>

#include "rotte.h"

struct RotteInMemoria {
    server::Configurazione config;
    server::Database db{":memory:"};
    server::Orologio orologio;
    server::Magazzino magazzino{db, orologio};
    boost::asio::io_context io;
    server::Attese attese{io};
    server::Collegamenti collegamenti{magazzino};
    server::Rotte rotte{magazzino, collegamenti, attese, config};
    server::Credenziali account = magazzino.crea_account();

    explicit RotteInMemoria(server::Configurazione c) : config(std::move(c)) {}

    server::RispostaQualsiasi chiedi(server::http::verb metodo, const std::string& percorso, const std::string& corpo = {}) {
        server::Richiesta r{metodo, percorso, 11};
        r.set(server::http::field::authorization, "Bearer " + account.token);
        r.body() = corpo;
        r.prepare_payload();
        std::optional<server::RispostaQualsiasi> out;
        rotte.gestisci(r, [&](server::RispostaQualsiasi risposta) { out = std::move(risposta); });
        return std::move(*out);
    }
};
