/*
 * Decides whether a group message is accepted and records its effect on the group's epoch and
 * members. An already accepted commit is recognised first, then the sender's membership and the
 * epoch are checked, and rows are written only after that, so these refusals change nothing.
 */
#include "ordine_gruppi.h"

#include <boost/json.hpp>
#include <limits>

namespace server {

namespace json = boost::json;

EsitoGruppo registra_nel_gruppo(Database& db, const std::string& mittente, const MessaggioDiGruppo& m,
                                std::int64_t adesso_ms) {
    if (m.epoch) {
        auto preso = db.prepara("SELECT impronta FROM commit_accettato WHERE gruppo = ? AND epoch = ? AND scade > ?");
        preso.lega(1, m.gruppo).lega(2, *m.epoch).lega(3, adesso_ms);
        // Another commit for the same epoch has a different hash and goes on to the checks below.
        if (preso.passo() && preso.blob(0) == m.impronta) return EsitoGruppo::gia_accettato;
    }
    auto noto = db.prepara("SELECT EXISTS (SELECT 1 FROM membro_gruppo WHERE gruppo = ?1), "
                           "EXISTS (SELECT 1 FROM membro_gruppo WHERE gruppo = ?1 AND account = ?2)");
    noto.lega(1, m.gruppo).lega(2, mittente);
    noto.passo();
    // For a group with no members yet both values are 0, so its first sender passes.
    if (noto.intero(0) != 0 && noto.intero(1) == 0) return EsitoGruppo::non_membro;

    if (m.epoch) {
        auto ultima = db.prepara("SELECT epoch FROM commit_gruppo WHERE gruppo = ?");
        ultima.lega(1, m.gruppo);
        if (ultima.passo()) {
            const std::int64_t e = ultima.intero(0);
            // After epoch 4 only 5 is taken. The maximum is tested first because `e + 1` would
            // overflow.
            if (e == std::numeric_limits<std::int64_t>::max() || *m.epoch != e + 1) return EsitoGruppo::epoca_sbagliata;
        } else if (*m.epoch > 1) {
            return EsitoGruppo::epoca_sbagliata;
        }
        db.prepara("INSERT INTO commit_gruppo (gruppo, epoch) VALUES (?, ?) "
                   "ON CONFLICT(gruppo) DO UPDATE SET epoch = excluded.epoch")
            .lega(1, m.gruppo)
            .lega(2, *m.epoch)
            .esegui();
        db.prepara("INSERT OR REPLACE INTO commit_accettato (gruppo, epoch, impronta, scade) VALUES (?, ?, ?, ?)")
            .lega(1, m.gruppo)
            .lega(2, *m.epoch)
            .lega_blob(3, m.impronta)
            .lega(4, adesso_ms + ricordo_commit_ms)
            .esegui();
    }

    // One statement each for the whole lists, however large the group.
    std::set<std::string> membri = m.destinatari;
    membri.insert(mittente);
    db.prepara("INSERT OR IGNORE INTO membro_gruppo (gruppo, account) SELECT ?1, value FROM json_each(?2)")
        .lega(1, m.gruppo)
        .lega(2, json::serialize(json::value_from(membri)))
        .esegui();
    // Runs after the insert, so an account in both lists ends up outside. The sender stays even if
    // named.
    if (!m.tolti.empty())
        db.prepara("DELETE FROM membro_gruppo WHERE gruppo = ?1 AND account != ?3 "
                   "AND account IN (SELECT value FROM json_each(?2))")
            .lega(1, m.gruppo)
            .lega(2, json::serialize(json::value_from(m.tolti)))
            .lega(3, mittente)
            .esegui();
    return EsitoGruppo::accettato;
}

}  // namespace server
