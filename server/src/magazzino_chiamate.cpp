// What the server keeps of calls: who broadcasts in a call, and diagnostic sessions.
#include "cripto/encoding.h"
#include "cripto/random.h"
#include "magazzino.h"

namespace server {

// Claims or renews the broadcast and returns whoever holds it afterwards, so the caller learns of
// a refusal by comparing accounts. If A holds the call until 5000, B asking at 4000 gets A back;
// at 5000 A's row is deleted first and B takes over. The expiry passed in must lie ahead of the
// clock, since the final read finds just unexpired rows.
std::string Magazzino::conduttore_diretta(const std::string& cid, const std::string& account, std::int64_t scade_ms) {
    return db_.transazione([&] {
        db_.prepara("DELETE FROM diretta WHERE cid = ? AND scade <= ?").lega(1, cid).lega(2, orologio_.adesso_ms()).esegui();
        // On a conflict the WHERE lets the holder alone change the expiry; for another account the
        // statement does nothing.
        db_.prepara("INSERT INTO diretta (cid, account, scade) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT (cid) DO UPDATE SET scade = ?3 WHERE account = ?2")
            .lega(1, cid)
            .lega(2, account)
            .lega(3, scade_ms)
            .esegui();
        return *conduttore_diretta(cid);
    });
}

std::optional<std::string> Magazzino::conduttore_diretta(const std::string& cid) {
    auto q = db_.prepara("SELECT account FROM diretta WHERE cid = ? AND scade > ?");
    if (!q.lega(1, cid).lega(2, orologio_.adesso_ms()).passo()) return std::nullopt;
    return q.testo(0);
}

std::string Magazzino::nuova_diagnosi(const std::string& account, const std::string& cid, std::int64_t scade_ms) {
    // 16 random bytes make an id of 32 hex characters.
    const std::string d = cripto::to_hex(cripto::system_random().bytes(16));
    db_.prepara("INSERT INTO diagnosi (d, account, cid, scade) VALUES (?, ?, ?, ?)")
        .lega(1, d)
        .lega(2, account)
        .lega(3, cid)
        .lega(4, scade_ms)
        .esegui();
    return d;
}

bool Magazzino::aggiungi_diagnosi(const std::string& d, const std::string& cid, const std::vector<std::string>& righe,
                                  std::int64_t massimo) {
    return db_.transazione([&] {
        // The session must match both its id and its call, and be unexpired.
        auto q = db_.prepara("SELECT righe FROM diagnosi WHERE d = ? AND cid = ? AND scade > ?");
        if (!q.lega(1, d).lega(2, cid).lega(3, orologio_.adesso_ms()).passo()) return false;
        // Numbering goes on from the stored count. With 8 lines kept and a maximum of 10, three
        // new lines store numbers 8 and 9, drop the third and still return true.
        std::int64_t n = q.intero(0);
        auto inserisci = db_.prepara("INSERT INTO diagnosi_riga (d, n, testo) VALUES (?, ?, ?)");
        for (const auto& riga : righe) {
            if (n >= massimo) break;  // a full session keeps its first lines
            inserisci.reimposta().lega(1, d).lega(2, n++).lega(3, riga).esegui();
        }
        db_.prepara("UPDATE diagnosi SET righe = ? WHERE d = ?").lega(1, n).lega(2, d).esegui();
        return true;
    });
}

// Expired sessions are included while their rows exist. Ordering by d after the expiry keeps two
// sessions that expire together from mixing their lines.
std::vector<std::pair<std::string, std::string>> Magazzino::righe_diagnosi(const std::string& cid) {
    std::vector<std::pair<std::string, std::string>> out;
    auto q = db_.prepara(
        "SELECT r.d, r.testo FROM diagnosi_riga r JOIN diagnosi s ON s.d = r.d WHERE s.cid = ? ORDER BY s.scade, r.d, r.n");
    q.lega(1, cid);
    while (q.passo()) out.emplace_back(q.testo(0), q.testo(1));
    return out;
}

}  // namespace server
