// What the server keeps: accounts and their devices, the per-device queues, the order of
// group commits. Every write that is acknowledged to a client is committed first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "orologio.h"

namespace server {

struct Identita {
    std::string account;
    std::string dispositivo;  // "-" for the principal device
};

struct Credenziali {
    Identita identita;
    std::string token;  // given once, stored only as its SHA-256
};

struct Elemento {
    std::int64_t seq;
    std::string dati;
};

class Magazzino {
public:
    Magazzino(Database& db, const Orologio& orologio) : db_(db), orologio_(orologio) {}

    Credenziali crea_account();
    Credenziali crea_dispositivo(const std::string& account);  // throws when the account is unknown
    std::optional<Identita> autentica(const std::string& token);
    std::vector<std::string> dispositivi(const std::string& account);
    bool account_esiste(const std::string& account);
    std::int64_t dv(const std::string& account);

    // Queues `dati` for the given devices in one transaction. With a commit, first
    // checks that `epoch` is newer than the group's last accepted one: false when not.
    bool accoda(const std::vector<Identita>& destinatari, const std::string& dati,
                std::optional<std::int64_t> scade, const std::optional<std::pair<std::string, std::int64_t>>& commit);

    // Items not yet confirmed and not expired, in order, bounded in count and bytes.
    std::vector<Elemento> coda(const Identita& dispositivo, std::size_t max_byte);
    void conferma(const Identita& dispositivo, std::int64_t fino);
    void elimina_scaduti();
    std::int64_t orologio_ms() const { return orologio_.adesso_ms(); }

private:
    Credenziali nuove_credenziali(const std::string& account, const std::string& dispositivo);
    Database& db_;
    const Orologio& orologio_;
};

bool id_esadecimale(const std::string& text, std::size_t length);

}  // namespace server
