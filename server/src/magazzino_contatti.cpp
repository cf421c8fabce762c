// The address book lookup, blocks, reports and push tokens.
#include <boost/json.hpp>

#include "magazzino.h"

namespace server {

namespace json = boost::json;

std::optional<AccountRegistrato> Magazzino::account_dell_impronta(const std::string& impronta) {
    return account_dove("impronta", impronta);
}

// Fingerprints without an account are simply absent from the result, as is the account in escluso,
// so the list can be shorter than the set. The username may be null.
std::vector<ImprontaTrovata> Magazzino::account_delle_impronte(const std::set<std::string>& impronte,
                                                              const std::string& escluso) {
    // One statement for the whole list, each fingerprint one search of the unique index.
    auto q = db_.prepara(
        "SELECT a.impronta, a.id, a.nome_utente FROM json_each(?) AS j CROSS JOIN account AS a "
        "ON a.impronta = j.value WHERE a.id != ? ORDER BY a.impronta");
    // The set becomes a JSON array bound as a single parameter, so the SQL text is the same for
    // any number of fingerprints; an empty set gives an empty array and no rows.
    q.lega(1, json::serialize(json::value_from(impronte))).lega(2, escluso);
    std::vector<ImprontaTrovata> out;
    while (q.passo()) out.push_back({q.testo(0), q.testo(1), q.testo_o_nullo(2)});
    return out;
}

// Sets or removes a block. Removing one that does not exist also answers fatto, and needs neither
// the account check nor the limit.
EsitoBlocco Magazzino::blocca(const std::string& account, const std::string& bloccato, bool blocca,
                              std::int64_t massimo) {
    return db_.transazione([&] {
        if (!blocca) {
            db_.prepara("DELETE FROM blocco WHERE account = ? AND bloccato = ?").lega(1, account).lega(2, bloccato).esegui();
            return EsitoBlocco::fatto;
        }
        if (!account_esiste(bloccato)) return EsitoBlocco::sconosciuto;
        // Looked up before the limit, so that repeating a block succeeds on a full list. With a
        // maximum of 100 and 100 blocks, an old one gives fatto and a new one troppi.
        auto gia = db_.prepara("SELECT 1 FROM blocco WHERE account = ? AND bloccato = ?");
        gia.lega(1, account).lega(2, bloccato);
        if (gia.passo()) return EsitoBlocco::fatto;
        auto n = db_.prepara("SELECT count(*) FROM blocco WHERE account = ?");
        n.lega(1, account).passo();
        if (n.intero(0) >= massimo) return EsitoBlocco::troppi;
        db_.prepara("INSERT INTO blocco (account, bloccato) VALUES (?, ?)").lega(1, account).lega(2, bloccato).esegui();
        return EsitoBlocco::fatto;
    });
}

// Returns the subset of the given accounts that have blocked mittente; the direction matters, as
// blocks made by mittente are not looked at.
std::set<std::string> Magazzino::bloccano(const std::string& mittente, const std::set<std::string>& account) {
    auto q = db_.prepara(
        "SELECT b.account FROM json_each(?) AS j CROSS JOIN blocco AS b ON b.account = j.value AND b.bloccato = ?");
    q.lega(1, json::serialize(json::value_from(account))).lega(2, mittente);
    std::set<std::string> out;
    while (q.passo()) out.insert(q.testo(0));
    return out;
}

void Magazzino::salva_segnalazione(const std::string& account, const std::string& contatto, const std::string& motivo,
                                   const std::string& messaggi) {
    db_.prepara("INSERT INTO segnalazione (account, contatto, motivo, messaggi, creato) VALUES (?, ?, ?, ?, ?)")
        .lega(1, account)
        .lega(2, contatto)
        .lega(3, motivo)
        .lega(4, messaggi)
        .lega(5, orologio_.adesso_ms())
        .esegui();
}

// Hands over the reports one at a time in order of n, without collecting them. The Segnalazione is
// a temporary, so the callback must copy what it wants to keep, and the SELECT is still open while
// it runs.
void Magazzino::segnalazioni(const std::function<void(const Segnalazione&)>& ciascuna) {
    auto q = db_.prepara("SELECT n, account, contatto, motivo, messaggi, creato FROM segnalazione ORDER BY n");
    while (q.passo()) ciascuna({q.intero(0), q.testo(1), q.testo(2), q.testo(3), q.testo(4), q.intero(5)});
}

void Magazzino::salva_push(const Identita& d, const std::string& piattaforma, const std::string& token) {
    // REPLACE removes a row that clashes on a unique key and writes a whole new one, so creato is
    // the time of the latest registration.
    db_.prepara("INSERT OR REPLACE INTO push (account, dispositivo, piattaforma, token, creato) VALUES (?, ?, ?, ?, ?)")
        .lega(1, d.account)
        .lega(2, d.dispositivo)
        .lega(3, piattaforma)
        .lega(4, token)
        .lega(5, orologio_.adesso_ms())
        .esegui();
}

}  // namespace server
