// Budgets against abuse: uses per hour and per day of a key (a phone number, a client's
// network, an account), and the failed guesses on a number, counted across codes, with a
// lock-out that grows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "magazzino.h"

namespace server {

struct Budget {
    std::int64_t per_ora;
    std::int64_t per_giorno;
};

// The numbers, stated in the server's README.
inline constexpr Budget codici_per_numero{3, 10};
inline constexpr Budget codici_per_rete{50, 200};
inline constexpr Budget conferme_per_rete{60, 600};
inline constexpr Budget collegamenti_per_rete{30, 200};
inline constexpr Budget key_package_per_coppia{30, 200};       // one requester, one target account
inline constexpr Budget key_package_per_richiedente{2000, 6000};  // a 1,000-member group takes 1,000
inline constexpr Budget richieste_gruppo_per_account{30, 200};  // join requests one account sends
inline constexpr Budget ricerche_per_account{60, 60 * 24};       // /v1/cerca: only the hour binds
inline constexpr Budget rubriche_per_account{20, 20 * 24};       // /v1/rubrica requests
inline constexpr Budget impronte_per_account{20000, 20000};      // fingerprints they carry, per day
inline constexpr Budget segnalazioni_per_account{30, 30};
inline constexpr Budget gettoni_chiamata_per_account{600, 3000};  // a rejoin asks every 2 s for 30 s
inline constexpr int errori_per_blocco = 5;                      // every fifth failed guess locks
inline constexpr std::int64_t primo_blocco_ms = 15 * 60 * 1000;   // then doubles, up to
inline constexpr std::int64_t blocco_massimo_ms = 24 * 3600 * 1000;

// What a request draws on a budget: `usi` uses of `chiave` (an address book spends one
// per fingerprint it carries).
struct VoceBudget {
    std::string chiave;
    Budget budget;
    std::int64_t usi = 1;
};

class Limiti {
public:
    explicit Limiti(Magazzino& magazzino) : m_(magazzino) {}

    // The seconds to wait before `chiave` may be used `usi` times more under `b`; nullopt
    // when it may.
    std::optional<std::int64_t> attesa(const std::string& chiave, Budget b, std::int64_t usi = 1);
    void usa(const std::string& chiave, std::int64_t usi = 1);

    // Failed guesses (codes and PINs) on a number; a success forgives them.
    std::optional<std::int64_t> bloccato(const std::string& numero);  // the seconds left
    void errore(const std::string& numero);
    void azzera(const std::string& numero);

    void elimina_scaduti();

private:
    Magazzino& m_;
};

}  // namespace server
