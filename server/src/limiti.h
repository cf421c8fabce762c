// Budgets against abuse of the unauthenticated routes: uses per hour and per day of a key
// (a phone number, a client's network), and the failed guesses on a number, counted
// across codes, with a lock-out that grows.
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
inline constexpr int errori_per_blocco = 5;                      // every fifth failed guess locks
inline constexpr std::int64_t primo_blocco_ms = 15 * 60 * 1000;   // then doubles, up to
inline constexpr std::int64_t blocco_massimo_ms = 24 * 3600 * 1000;

class Limiti {
public:
    explicit Limiti(Magazzino& magazzino) : m_(magazzino) {}

    // The seconds to wait before `chiave` may be used again under `b`; nullopt when it may.
    std::optional<std::int64_t> attesa(const std::string& chiave, Budget b);
    void usa(const std::string& chiave);

    // Failed guesses (codes and PINs) on a number; a success forgives them.
    std::optional<std::int64_t> bloccato(const std::string& numero);  // the seconds left
    void errore(const std::string& numero);
    void azzera(const std::string& numero);

    void elimina_scaduti();

private:
    Magazzino& m_;
};

}  // namespace server
