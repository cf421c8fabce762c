// Which account may order a group's next commit. The server learns a group's member
// accounts from what its members send: the recipients of accepted commits and of Welcomes
// that name the group, with the sender. Accounts a commit names as removed (`tolti`) leave
// the set, so a removed member cannot take the next epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "cripto/bytes.h"
#include "database.h"

namespace server {

// How long an accepted commit is remembered, so that the same commit sent again (its
// answer was lost) is answered as accepted: as long as an unfetched queue item lives.
inline constexpr std::int64_t ricordo_commit_ms = 30LL * 24 * 3600 * 1000;

struct MessaggioDiGruppo {
    std::string gruppo;                  // hex id
    std::optional<std::int64_t> epoch;   // a commit: the epoch before it; none for a Welcome
    cripto::Bytes impronta;              // a commit: SHA-256 of its data
    std::set<std::string> destinatari;   // the `a` list
    std::set<std::string> tolti;         // accounts the commit removes entirely
};

enum class EsitoGruppo { accettato, gia_accettato, non_membro, epoca_sbagliata };

// Checks and records `m` from `mittente` at `adesso_ms`; inside the caller's transaction,
// so that a refusal further on undoes it. The very commit already accepted for its
// epoch is `gia_accettato`, whoever the members are now. Once a group has members only
// they may send; a commit must carry exactly the next epoch, and a group's first one 0
// or 1 (creation merges its own commit without the server).
EsitoGruppo registra_nel_gruppo(Database& db, const std::string& mittente, const MessaggioDiGruppo& m,
                                std::int64_t adesso_ms);

}  // namespace server
