// A real orvena-server process for the tests: its own data file, a port chosen by the
// system, a clock the test moves through --orologio-file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

struct Credenziali {
    std::string account;
    std::string dispositivo;
    std::string token;
};

struct OpzioniServer {
    int bit_prova = 20;
    bool file_sms = false;  // codes go to file_sms(); without it none can be sent
};

class ProcessoServer {
public:
    explicit ProcessoServer(OpzioniServer opzioni = {});  // starts it
    ~ProcessoServer();  // SIGTERM, then waits

    const std::string& url() const { return url_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dati() const { return dati_; }
    std::filesystem::path file_sms() const { return cartella_ / "sms"; }

    Credenziali crea_account() const;
    Credenziali crea_dispositivo(const std::string& account) const;
    void imposta_ora(std::int64_t ms) const;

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
};
