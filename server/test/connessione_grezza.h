// A raw HTTP/1.1 connection to the test server, for what the core's transport does not
// do: headers sent without their body, a body in pieces, an interim answer, a target kept
// as written.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "processo_server.h"

// An answer as read off the connection.
struct Letta {
    int stato = 0;
    std::map<std::string, std::string> intestazioni;  // by lower-case name
    std::string corpo;
    std::string campo(const std::string& nome) const {
        const auto it = intestazioni.find(nome);
        return it == intestazioni.end() ? std::string() : it->second;
    }
};

class Grezza {
public:
    explicit Grezza(const std::string& url);
    ~Grezza() { chiudi(); }
    Grezza(const Grezza&) = delete;
    Grezza& operator=(const Grezza&) = delete;

    void manda(std::string_view dati);
    Letta leggi();  // the next answer, an interim one too
    void chiudi();

private:
    void ricevi();
    int fd_ = -1;
    std::string letti_;
};

// A request's line and headers, the blank line included.
std::string intestazione(const std::string& riga, const std::vector<std::string>& campi);
std::string portatore(const Credenziali& chi);
// One piece of a chunked body.
std::string pezzo(std::string_view dati);
// The `errore` of a refusal's body.
std::string errore(const std::string& corpo);
