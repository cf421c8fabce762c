#include "magazzino.h"

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "cripto/random.h"

namespace server {

bool id_esadecimale(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Credenziali Magazzino::nuove_credenziali(const std::string& account, const std::string& dispositivo) {
    std::string token = cripto::to_base64url(cripto::system_random().bytes(32));
    db_.prepara("INSERT INTO dispositivo (account, id, token_hash, creato) VALUES (?, ?, ?, ?)")
        .lega(1, account)
        .lega(2, dispositivo)
        .lega_blob(3, cripto::sha256(cripto::as_bytes(token)))
        .lega(4, orologio_.adesso_ms())
        .esegui();
    return {{account, dispositivo}, token};
}

Credenziali Magazzino::crea_account() {
    return db_.transazione([&] {
        std::string id = cripto::to_hex(cripto::system_random().bytes(8));
        db_.prepara("INSERT INTO account (id, creato) VALUES (?, ?)").lega(1, id).lega(2, orologio_.adesso_ms()).esegui();
        return nuove_credenziali(id, "-");
    });
}

Credenziali Magazzino::crea_dispositivo(const std::string& account) {
    return db_.transazione([&] {
        if (!account_esiste(account)) throw ErroreDatabase("account sconosciuto: " + account);
        db_.prepara("UPDATE account SET dv = dv + 1 WHERE id = ?").lega(1, account).esegui();
        return nuove_credenziali(account, cripto::to_hex(cripto::system_random().bytes(8)));
    });
}

std::optional<Identita> Magazzino::autentica(const std::string& token) {
    auto q = db_.prepara("SELECT account, id FROM dispositivo WHERE token_hash = ?");
    q.lega_blob(1, cripto::sha256(cripto::as_bytes(token)));
    if (!q.passo()) return std::nullopt;
    return Identita{q.testo(0), q.testo(1)};
}

std::vector<std::string> Magazzino::dispositivi(const std::string& account) {
    auto q = db_.prepara("SELECT id FROM dispositivo WHERE account = ? ORDER BY id");
    q.lega(1, account);
    std::vector<std::string> out;
    while (q.passo()) out.push_back(q.testo(0));
    return out;
}

bool Magazzino::account_esiste(const std::string& account) {
    auto q = db_.prepara("SELECT 1 FROM account WHERE id = ?");
    q.lega(1, account);
    return q.passo();
}

std::int64_t Magazzino::dv(const std::string& account) {
    auto q = db_.prepara("SELECT dv FROM account WHERE id = ?");
    q.lega(1, account);
    return q.passo() ? q.intero(0) : 0;
}

bool Magazzino::accoda(const std::vector<Identita>& destinatari, const std::string& dati,
                       std::optional<std::int64_t> scade,
                       const std::optional<std::pair<std::string, std::int64_t>>& commit) {
    return db_.transazione([&] {
        if (commit) {
            auto q = db_.prepara("SELECT epoch FROM commit_gruppo WHERE gruppo = ?");
            q.lega(1, commit->first);
            if (q.passo() && q.intero(0) >= commit->second) return false;  // taken or stale
            db_.prepara("INSERT INTO commit_gruppo (gruppo, epoch) VALUES (?, ?) "
                        "ON CONFLICT(gruppo) DO UPDATE SET epoch = excluded.epoch")
                .lega(1, commit->first)
                .lega(2, commit->second)
                .esegui();
        }
        auto prossimo = db_.prepara(
            "UPDATE dispositivo SET prossimo_seq = prossimo_seq + 1 WHERE account = ? AND id = ? "
            "RETURNING prossimo_seq - 1");
        auto inserisci = db_.prepara("INSERT INTO coda (account, dispositivo, seq, dati, scade) VALUES (?, ?, ?, ?, ?)");
        for (const auto& d : destinatari) {
            prossimo.reimposta().lega(1, d.account).lega(2, d.dispositivo);
            if (!prossimo.passo()) continue;
            std::int64_t seq = prossimo.intero(0);
            prossimo.esegui();
            inserisci.reimposta().lega(1, d.account).lega(2, d.dispositivo).lega(3, seq).lega(4, dati);
            if (scade) inserisci.lega(5, *scade);
            else inserisci.lega_nullo(5);
            inserisci.esegui();
        }
        return true;
    });
}

std::vector<Elemento> Magazzino::coda(const Identita& d, std::size_t max_byte) {
    auto q = db_.prepara(
        "SELECT seq, dati FROM coda WHERE account = ? AND dispositivo = ? AND (scade IS NULL OR scade > ?) "
        "ORDER BY seq LIMIT 1000");
    q.lega(1, d.account).lega(2, d.dispositivo).lega(3, orologio_.adesso_ms());
    std::vector<Elemento> out;
    std::size_t total = 0;
    while (q.passo()) {
        Elemento e{q.intero(0), q.testo(1)};
        total += e.dati.size() + 32;
        if (!out.empty() && total > max_byte) break;  // the rest comes with the next request
        out.push_back(std::move(e));
    }
    return out;
}

void Magazzino::conferma(const Identita& d, std::int64_t fino) {
    db_.prepara("DELETE FROM coda WHERE account = ? AND dispositivo = ? AND seq <= ?")
        .lega(1, d.account)
        .lega(2, d.dispositivo)
        .lega(3, fino)
        .esegui();
}

void Magazzino::elimina_scaduti() {
    db_.prepara("DELETE FROM coda WHERE scade IS NOT NULL AND scade <= ?").lega(1, orologio_.adesso_ms()).esegui();
}

}  // namespace server
