// The REST interface under /v1/: authentication, CORS, and the endpoints.
#pragma once

#include <boost/beast/http.hpp>
#include <functional>
#include <set>
#include <string>

#include "attese.h"
#include "magazzino.h"
#include "sms.h"
#include "verifica.h"

namespace server {

namespace http = boost::beast::http;
using Richiesta = http::request<http::string_body>;
using Risposta = http::response<http::string_body>;
using Rispondi = std::function<void(Risposta)>;

struct Configurazione {
    std::set<std::string> origini_pagina;  // page origins allowed to call cross-origin
    std::size_t limite_corpo = 8u * 1024 * 1024;
    std::size_t limite_coda_byte = 16u * 1024 * 1024;  // one queue answer, well under the client's 64 MiB
    int bit_prova = 20;       // difficulty of the proof of work asked before an SMS
    InvioSms* sms = nullptr;  // none: registration codes cannot be sent
};

class Rotte {
public:
    Rotte(Magazzino& magazzino, Attese& attese, const Configurazione& config)
        : magazzino_(magazzino), attese_(attese), config_(config), verifica_(magazzino) {}

    void gestisci(const Richiesta& richiesta, Rispondi rispondi);
    // A refusal before routing (body too large, unreadable request).
    Risposta errore(const Richiesta& richiesta, http::status stato, const std::string& testo) const;

private:
    Risposta json(const Richiesta& richiesta, http::status stato, const std::string& corpo) const;
    void invia(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void conferma(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void rispondi_coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void sfida(const Richiesta& r, Rispondi& rispondi);
    void invia_codice(const Richiesta& r, Rispondi& rispondi);
    void conferma_codice(const Richiesta& r, Rispondi& rispondi);
    void cambia_numero(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void elimina_account(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void carica_key_package(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void dai_key_package(const Richiesta& r, const Identita& chi, const std::string& account, Rispondi& rispondi);
    void codice_giusto(const std::string& numero, const std::string& codice);

    Magazzino& magazzino_;
    Attese& attese_;
    const Configurazione& config_;
    Verifica verifica_;
};

}  // namespace server
