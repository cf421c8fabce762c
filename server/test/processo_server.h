// A real orvena-server process for the tests: its own data file, a port chosen by the
// system, a clock the test moves through --orologio-file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trasporto/server.h"

struct Credenziali {
    std::string account;
    std::string dispositivo;
    std::string token;
};

// A raw answer: the status and the body as text.
struct RispostaGrezza {
    int stato = 0;
    std::string corpo;
};

// What an operator command printed, and its exit status.
struct EsitoComando {
    int uscita = -1;
    std::string uscita_standard;
    std::string errori;
};

struct OpzioniServer {
    int bit_prova = 20;
    bool file_sms = false;  // codes go to file_sms(); without it none can be sent
    int max_dispositivi = 0;  // 0: the server's default
    std::vector<std::string> altri;  // further options as given
};

class ProcessoServer {
public:
    explicit ProcessoServer(OpzioniServer opzioni = {});  // starts it
    ~ProcessoServer();  // SIGTERM, then waits

    const std::string& url() const { return url_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dati() const { return dati_; }
    std::filesystem::path file_sms() const { return cartella_ / "sms"; }

    // An operator command (`orvena-server --dati ... ARGOMENTI`) on the server's data and clock.
    EsitoComando comando(const std::vector<std::string>& argomenti) const;
    Credenziali crea_account() const;
    Credenziali crea_dispositivo(const std::string& account) const;
    void imposta_ora(std::int64_t ms) const;
    std::int64_t ora() const { return ora_; }

    // The core's own transport to the server, with `token` as bearer when given.
    trasporto::Server api(std::optional<std::string> token = std::nullopt) const;

    // One request as sent, for checking refusals: the token as bearer when not empty, the
    // body as JSON when not empty or when posting.
    RispostaGrezza chiedi(const std::string& metodo, const std::string& percorso, const std::string& corpo = {},
                          const std::string& token = {}) const;

    void avvia();
    void uccidi();        // SIGKILL, as a crash
    int termina();        // SIGTERM; the exit status

private:
    OpzioniServer opzioni_;
    std::filesystem::path cartella_;
    std::filesystem::path dati_;
    std::filesystem::path orologio_;
    std::string url_;
    pid_t pid_ = -1;
    mutable std::int64_t ora_ = 0;
};

// The refusal the core gets for a request: its status and the server's text; {0,
// "accettata"} when it went through.
std::pair<int, std::string> rifiuto(const std::function<void()>& richiesta);
