/*
 * Keeps the records of uploaded blobs: their size against an account's quota, the devices that
 * fetched them and the time they expire. salva_allegato inserts a row, prendi_allegato notes each
 * device in allegato_preso and may move the expiry, and both deletions hand their statement to
 * togli_allegati, which clears the fetch rows too. The blob's bytes do not pass through here, just
 * ids and counts.
 */
#include "magazzino.h"
#include "regola_allegati.h"

namespace server {

// An aggregate yields one row even with nothing to sum, so the step needs no check, and coalesce
// turns the null sum into 0. Expired blobs still count until their rows are deleted.
std::int64_t Magazzino::byte_allegati(const std::string& account) {
    auto q = db_.prepara("SELECT coalesce(sum(byte), 0) FROM allegato WHERE account = ?");
    q.lega(1, account).passo();
    return q.intero(0);
}

bool Magazzino::salva_allegato(const std::string& aid, const Identita& chi, std::int64_t byte,
                               std::int64_t destinatari, std::int64_t quota) {
    // The sum and the insert share a transaction, so the total checked is the one the new row is
    // added to.
    return db_.transazione([&] {
        // Filling the quota exactly is allowed: with 60 used and a quota of 100, 40 more bytes
        // pass and 41 do not.
        if (byte_allegati(chi.account) + byte > quota) return false;
        const std::int64_t adesso = orologio_.adesso_ms();
        db_.prepara("INSERT INTO allegato (aid, account, dispositivo, byte, destinatari, creato, scade) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)")
            .lega(1, aid)
            .lega(2, chi.account)
            .lega(3, chi.dispositivo)
            .lega(4, byte)
            .lega(5, destinatari)
            .lega(6, adesso)
            .lega(7, scadenza_allegato(adesso, std::nullopt))
            .esegui();
        return true;
    });
}

// Counts devices still without the blob. If B's b1 fetched what A's a1 uploaded, and each account
// has a second device, the result is 2: a2 and b2. An account where no device has fetched yet is
// not in the list, so 0 alone does not mean that all recipients have it; prendi_allegato therefore
// also passes the recipient and device counts to preso_da_tutti.
std::int64_t Magazzino::senza_allegato(const std::string& aid, const Identita& autore) {
    // The accounts that fetched it and the uploader's, each an index search for its devices.
    auto q = db_.prepara(
        "SELECT count(*) FROM (SELECT account FROM allegato_preso WHERE aid = ?1 UNION SELECT ?2) AS a "
        "CROSS JOIN dispositivo AS d ON d.account = a.account "
        "WHERE NOT (d.account = ?2 AND d.id = ?3) AND NOT EXISTS "
        "(SELECT 1 FROM allegato_preso AS p WHERE p.aid = ?1 AND p.account = d.account AND p.dispositivo = d.id)");
    q.lega(1, aid).lega(2, autore.account).lega(3, autore.dispositivo).passo();
    return q.intero(0);
}

bool Magazzino::prendi_allegato(const std::string& aid, const Identita& chi) {
    // One reading of the clock serves both the expiry test and the time stored as preso_da_tutti.
    const std::int64_t adesso = orologio_.adesso_ms();
    return db_.transazione([&] {
        auto q = db_.prepara(
            "SELECT account, dispositivo, destinatari, creato, dispositivi_presi, preso_da_tutti FROM allegato "
            "WHERE aid = ? AND scade > ?");
        q.lega(1, aid).lega(2, adesso);
        if (!q.passo()) return false;
        const Identita autore{q.testo(0), q.testo(1)};
        const std::int64_t destinatari = q.intero(2), creato = q.intero(3);
        std::int64_t dispositivi_presi = q.intero(4);
        const bool gia_preso_da_tutti = !q.nullo(5);
        // All columns are copied out above, because the reset ends the SELECT before the same row
        // is updated.
        q.reimposta();

        // A device counts at its first fetch; the uploading one never does.
        auto nuovo = db_.prepara(
            "INSERT OR IGNORE INTO allegato_preso (aid, account, dispositivo) VALUES (?, ?, ?) RETURNING 1");
        nuovo.lega(1, aid).lega(2, chi.account).lega(3, chi.dispositivo);
        // RETURNING gives a row just when the insert took place; an ignored duplicate gives none.
        // This row must exist before senza_allegato runs below, or the device fetching now would
        // be counted as missing.
        const bool prima_volta = nuovo.passo();
        nuovo.reimposta();
        if (prima_volta && !(chi.account == autore.account && chi.dispositivo == autore.dispositivo)) {
            ++dispositivi_presi;
            db_.prepara("UPDATE allegato SET dispositivi_presi = ? WHERE aid = ?")
                .lega(1, dispositivi_presi)
                .lega(2, aid)
                .esegui();
        }

        // Once found, the time stays: fetching again does not keep a blob longer.
        if (!gia_preso_da_tutti &&
            preso_da_tutti(destinatari, dispositivi_presi, [&] { return senza_allegato(aid, autore); }))
            db_.prepara("UPDATE allegato SET preso_da_tutti = ?, scade = ? WHERE aid = ?")
                .lega(1, adesso)
                .lega(2, scadenza_allegato(creato, adesso))
                .lega(3, aid)
                .esegui();
        return true;
    });
}

// Ownership is by account, so another device of the uploader's account may delete the blob. An
// expired one is reported as unknown even while its row remains.
EsitoEliminazione Magazzino::elimina_allegato(const std::string& aid, const std::string& account) {
    return db_.transazione([&] {
        auto q = db_.prepara("SELECT account FROM allegato WHERE aid = ? AND scade > ?");
        q.lega(1, aid).lega(2, orologio_.adesso_ms());
        if (!q.passo()) return EsitoEliminazione::sconosciuto;
        if (q.testo(0) != account) return EsitoEliminazione::di_altri;
        q.reimposta();
        auto tolto = db_.prepara("DELETE FROM allegato WHERE aid = ? RETURNING aid");
        tolto.lega(1, aid);
        // The DELETE runs when togli_allegati steps it; until then it is merely bound.
        togli_allegati(tolto);
        return EsitoEliminazione::eliminato;
    });
}

std::vector<std::string> Magazzino::elimina_allegati_scaduti() {
    return db_.transazione([&] {
        // The exact complement of the "scade > ?" used by the lookups: at the very millisecond of
        // scade a blob is already expired.
        auto scaduti = db_.prepara("DELETE FROM allegato WHERE scade <= ? RETURNING aid");
        scaduti.lega(1, orologio_.adesso_ms());
        return togli_allegati(scaduti);
    });
}

// Ignores the expiry on purpose of the query: an expired blob stays registered until its row is
// deleted.
bool Magazzino::allegato_registrato(const std::string& aid) {
    auto q = db_.prepara("SELECT 1 FROM allegato WHERE aid = ?");
    q.lega(1, aid);
    return q.passo();
}

// Expects a bound DELETE, not yet stepped, that returns the id in column 0. Call it inside a
// transaction, as both callers do, so that a blob and its fetch rows go together.
std::vector<std::string> Magazzino::togli_allegati(Istruzione& tolti) {
    std::vector<std::string> aid;
    while (tolti.passo()) aid.push_back(tolti.testo(0));
    auto prese = db_.prepara("DELETE FROM allegato_preso WHERE aid = ?");
    for (const auto& a : aid) prese.reimposta().lega(1, a).esegui();
    return aid;
}

}  // namespace server
