// Friend invitations and the one-time codes that link an account to the storage and
// social services.
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "cripto/random.h"
#include "magazzino.h"

namespace server {

namespace {

// Keeps accepted invitations and one-time service codes in the database. The first accepted
// inviter of an account stays, and the counts for an inviter are worked out from those rows on
// request. A service code is handed out in plain text but stored only as its SHA-256, so redeeming
// hashes the given code again and looks for that hash together with the kind.
cripto::Bytes impronta_codice(const std::string& codice) { return cripto::sha256(cripto::as_bytes(codice)); }

}  // namespace

EsitoAccettazione Magazzino::accetta_invito(const std::string& account, const std::string& invitante) {
    return db_.transazione([&] {
        // Checked before the lookup, so an unknown inviter gives `sconosciuto` even for an account
        // that already has one.
        if (!account_esiste(invitante)) return EsitoAccettazione::sconosciuto;
        auto q = db_.prepara("SELECT invitante FROM invito_accettato WHERE account = ?");
        q.lega(1, account);
        // Accepting the same inviter again succeeds without a second row; another inviter is
        // refused.
        if (q.passo()) return q.testo(0) == invitante ? EsitoAccettazione::accettato : EsitoAccettazione::altro_invitante;
        db_.prepara("INSERT INTO invito_accettato (account, invitante, creato) VALUES (?, ?, ?)")
            .lega(1, account)
            .lega(2, invitante)
            .lega(3, orologio_.adesso_ms())
            .esegui();
        return EsitoAccettazione::accettato;
    });
}

StatoInviti Magazzino::stato_inviti(const std::string& account, std::int64_t attesa_ms) {
    StatoInviti out{};
    auto q = db_.prepara(
        "SELECT count(*), coalesce(sum(a.creato + ?2 <= ?3), 0) FROM invito_accettato AS i "
        "JOIN account AS a ON a.id = i.account WHERE i.invitante = ?1");
    // An aggregate without GROUP BY yields one row even when nothing matches, and coalesce turns
    // the empty sum into 0.
    q.lega(1, account).lega(2, attesa_ms).lega(3, orologio_.adesso_ms()).passo();
    // Column 1 counts the accounts at least `attesa_ms` old: with 5 accepted and 3 old enough,
    // `invitati` is 3 and `in_attesa` 2.
    out.invitati = q.intero(1);
    out.in_attesa = q.intero(0) - out.invitati;
    auto premiato = db_.prepara("SELECT 1 FROM invito_accettato WHERE account = ?");
    out.premiato = premiato.lega(1, account).passo();
    auto drive = db_.prepara("SELECT 1 FROM drive_collegato WHERE account = ?");
    out.drive = drive.lega(1, account).passo();
    return out;
}

std::string Magazzino::nuovo_codice_servizio(const std::string& account, const std::string& tipo,
                                            std::int64_t durata_ms) {
    // 16 random bytes make 32 hex digits, the length the riscatta-codice command asks for.
    const std::string codice = cripto::to_hex(cripto::system_random().bytes(16));
    // The account's pending code of this kind goes: at most one each is kept.
    db_.prepara("INSERT OR REPLACE INTO codice_servizio (impronta, tipo, account, scade) VALUES (?, ?, ?, ?)")
        .lega_blob(1, impronta_codice(codice))
        .lega(2, tipo)
        .lega(3, account)
        .lega(4, orologio_.adesso_ms() + durata_ms)
        .esegui();
    return codice;
}

std::optional<std::string> Magazzino::riscatta_codice_servizio(const std::string& tipo, const std::string& codice) {
    return db_.transazione([&]() -> std::optional<std::string> {
        auto q = db_.prepara("DELETE FROM codice_servizio WHERE impronta = ? AND tipo = ? RETURNING account, scade");
        q.lega_blob(1, impronta_codice(codice)).lega(2, tipo);
        // The end is exclusive: a code made at 1000 for 500 ms works at 1499 and is refused at
        // 1500.
        if (!q.passo() || q.intero(1) <= orologio_.adesso_ms()) return std::nullopt;
        std::string account = q.testo(0);
        q.esegui();
        if (tipo == "drive")
            db_.prepara("INSERT OR IGNORE INTO drive_collegato (account, creato) VALUES (?, ?)")
                .lega(1, account)
                .lega(2, orologio_.adesso_ms())
                .esegui();
        return account;
    });
}

}  // namespace server
