/*
 * Runs the SQL for accounts, device tokens, message queues, registration codes and key packages
 * over one Database and one clock. A message travels from accoda, which stores its body once in
 * corpo and one coda row per device, through coda, which reads without deleting, to conferma,
 * which deletes. The dispositivo row carries each queue's item and byte counts, so code that adds
 * or removes coda rows must adjust those counts, or drop the device row, in the same transaction.
 * The helpers rimuovi, elimina_orfani and nuove_credenziali open no transaction and count on their
 * caller's. Expired messages, codes and key packages are filtered out when read, and
 * elimina_scaduti deletes them later.
 */
#include "magazzino.h"

#include <algorithm>
#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "contatti/regole.h"
#include "cripto/random.h"

namespace server {

namespace json = boost::json;

// Writes the device row and returns the token in clear. On a conflict the old hash is overwritten,
// so the device's earlier token stops matching in autentica at once. It does not raise dv: callers
// that change an existing account do that themselves.
Credenziali Magazzino::nuove_credenziali(const std::string& account, const std::string& dispositivo) {
    std::string token = cripto::to_base64url(cripto::system_random().bytes(32));
    // A principal that registers again keeps its queue counter and gets a new token.
    db_.prepara("INSERT INTO dispositivo (account, id, token_hash, creato) VALUES (?, ?, ?, ?) "
                "ON CONFLICT(account, id) DO UPDATE SET token_hash = excluded.token_hash, creato = excluded.creato")
        .lega(1, account)
        .lega(2, dispositivo)
        .lega_blob(3, cripto::sha256(cripto::as_bytes(token)))
        .lega(4, orologio_.adesso_ms())
        .esegui();
    return {{account, dispositivo}, token};
}

// The account and its principal device are made in one transaction, so neither exists without the
// other. The id is 8 random bytes, 16 hex digits; the device id "-" can never equal a linked
// device's, which is hex too.
Credenziali Magazzino::crea_account() {
    return db_.transazione([&] {
        std::string id = cripto::to_hex(cripto::system_random().bytes(8));
        db_.prepara("INSERT INTO account (id, creato) VALUES (?, ?)").lega(1, id).lega(2, orologio_.adesso_ms()).esegui();
        return nuove_credenziali(id, "-");
    });
}

Credenziali Magazzino::crea_dispositivo(const std::string& account) {
    return db_.transazione([&] {
        // Checked before anything is written: for an unknown account the UPDATE below would match
        // no row and pass without an error.
        if (!account_esiste(account)) throw ErroreDatabase("account sconosciuto: " + account);
        // A new device changes the account's device list, so its version rises in the same
        // transaction.
        db_.prepara("UPDATE account SET dv = dv + 1 WHERE id = ?").lega(1, account).esegui();
        return nuove_credenziali(account, cripto::to_hex(cripto::system_random().bytes(8)));
    });
}

// Finds the device by the hash of the token, since the token itself is not in the table. A filled
// da_usare_entro marks a device that has not used its token yet; its first successful call clears
// the column, and the deadline no longer applies.
std::optional<Identita> Magazzino::autentica(const std::string& token) {
    const std::int64_t adesso = orologio_.adesso_ms();
    auto q = db_.prepara("SELECT account, id, ultimo, da_usare_entro FROM dispositivo WHERE token_hash = ?");
    q.lega_blob(1, cripto::sha256(cripto::as_bytes(token)));
    if (!q.passo()) return std::nullopt;
    Identita chi{q.testo(0), q.testo(1)};
    const bool nuovo = !q.nullo(3);
    // The deadline itself is already too late, the same limit by which dispositivi_collegati and
    // rimuovi_non_finiti go.
    if (nuovo && q.intero(3) <= adesso) return std::nullopt;
    // Spares a write on every request. With ultimo at 100000, a call at 159999 writes nothing and
    // one at 160000 does. A new device is written whatever its ultimo, because its deadline must
    // be cleared.
    const bool da_notare = nuovo || q.nullo(2) || q.intero(2) <= adesso - 60000;
    // The SELECT is finished before the same row is updated; what is needed from it has already
    // been copied out.
    q.reimposta();
    if (da_notare)
        db_.prepara("UPDATE dispositivo SET ultimo = ?, da_usare_entro = NULL WHERE account = ? AND id = ?")
            .lega(1, adesso)
            .lega(2, chi.account)
            .lega(3, chi.dispositivo)
            .esegui();
    return chi;
}

// Lists the principal "-" as well as linked devices, including those approved and not used yet.
std::vector<std::string> Magazzino::dispositivi(const std::string& account) {
    auto q = db_.prepara("SELECT id FROM dispositivo WHERE account = ? ORDER BY id");
    q.lega(1, account);
    std::vector<std::string> out;
    while (q.passo()) out.push_back(q.testo(0));
    return out;
}

std::vector<DispositivoCollegato> Magazzino::dispositivi_collegati(const std::string& account) {
    // The deadline test is the reverse of the refusal in autentica, so a device that can no longer
    // log in stops holding a slot even before rimuovi_non_finiti deletes it.
    auto q = db_.prepara(
        "SELECT id, nome, tipo, creato, ultimo FROM dispositivo WHERE account = ? AND id != '-' "
        "AND (da_usare_entro IS NULL OR da_usare_entro > ?) ORDER BY creato, id");
    q.lega(1, account).lega(2, orologio_.adesso_ms());
    std::vector<DispositivoCollegato> out;
    while (q.passo())
        out.push_back({q.testo(0), q.testo(1), q.testo(2), q.intero(3),
                       q.nullo(4) ? std::nullopt : std::optional(q.intero(4))});
    return out;
}

// Works whether or not the device row still exists. rimuovi_dispositivo and rimuovi_non_finiti
// delete the row first, so the counter update finds nothing; registra keeps the row, and there the
// counters have to return to zero along with the emptied queue.
void Magazzino::rimuovi(const Identita& d) {
    auto coda = db_.prepara("DELETE FROM coda WHERE account = ? AND dispositivo = ? RETURNING corpo");
    coda.lega(1, d.account).lega(2, d.dispositivo);
    // Runs the DELETE and then drops the bodies that only this queue referred to. Bodies still
    // waiting for other devices stay.
    elimina_orfani(coda);
    for (const char* tabella : {"key_package", "collegamento", "push"})
        db_.prepara(std::string("DELETE FROM ") + tabella + " WHERE account = ? AND dispositivo = ?")
            .lega(1, d.account)
            .lega(2, d.dispositivo)
            .esegui();
    // prossimo_seq is left alone, so a principal that registers again goes on with higher numbers
    // and never sees an old seq reused.
    db_.prepara("UPDATE dispositivo SET coda_elementi = 0, coda_byte = 0 WHERE account = ? AND id = ?")
        .lega(1, d.account)
        .lega(2, d.dispositivo)
        .esegui();
    db_.prepara("UPDATE account SET dv = dv + 1 WHERE id = ?").lega(1, d.account).esegui();
}

// Deleting the row revokes the token, as autentica then finds no hash to match.
bool Magazzino::rimuovi_dispositivo(const Identita& d) {
    return db_.transazione([&] {
        db_.prepara("DELETE FROM dispositivo WHERE account = ? AND id = ?").lega(1, d.account).lega(2, d.dispositivo).esegui();
        // Must be read right after the DELETE, before another statement changes the count. With no
        // such device nothing else is touched and dv stays as it was.
        if (db_.modifiche() == 0) return false;
        rimuovi(d);
        return true;
    });
}

void Magazzino::rimuovi_non_finiti() {
    db_.transazione([&] {
        auto q = db_.prepara("DELETE FROM dispositivo WHERE da_usare_entro IS NOT NULL AND da_usare_entro <= ? "
                             "RETURNING account, id");
        q.lega(1, orologio_.adesso_ms());
        std::vector<Identita> tolti;
        while (q.passo()) tolti.push_back({q.testo(0), q.testo(1)});
        // The list is complete and the statement ended before rimuovi starts its own deletes. Two
        // devices of one account raise its dv twice.
        q.reimposta();
        for (const auto& d : tolti) rimuovi(d);
    });
}

bool Magazzino::account_esiste(const std::string& account) {
    auto q = db_.prepara("SELECT 1 FROM account WHERE id = ?");
    q.lega(1, account);
    return q.passo();
}

// An unknown account gives 0 instead of an error; use account_esiste to tell the cases apart.
std::int64_t Magazzino::dv(const std::string& account) {
    auto q = db_.prepara("SELECT dv FROM account WHERE id = ?");
    q.lega(1, account);
    return q.passo() ? q.intero(0) : 0;
}

// Stepping the statement is what runs its DELETE, so it must be bound but not yet run. The body id
// has to be its first returned column.
void Magazzino::elimina_orfani(Istruzione& tolti) {
    std::vector<std::int64_t> corpi;
    while (tolti.passo()) corpi.push_back(tolti.intero(0));
    elimina_orfani(std::move(corpi));
}

// The queue rows must be gone already, or NOT EXISTS would still find them and keep every body.
void Magazzino::elimina_orfani(std::vector<std::int64_t> corpi) {
    // One body can be listed once per device that held it, and unique only drops neighbours, hence
    // the sort: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
    std::sort(corpi.begin(), corpi.end());
    corpi.erase(std::unique(corpi.begin(), corpi.end()), corpi.end());
    // Found through the index on coda(corpo): no scan, however many queues there are.
    auto elimina = db_.prepara("DELETE FROM corpo WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM coda WHERE corpo = ?1)");
    for (auto id : corpi) elimina.reimposta().lega(1, id).esegui();
}

std::vector<Identita> Magazzino::dispositivi(const std::set<std::string>& account) {
    // One statement for the whole list; CROSS JOIN keeps the list the outer loop, so that
    // each account is one index search.
    auto q = db_.prepara(
        "SELECT d.account, d.id FROM json_each(?) AS j CROSS JOIN dispositivo AS d ON d.account = j.value "
        "ORDER BY d.account, d.id");
    // The set becomes a JSON array of strings. An empty set gives an empty array and so no rows,
    // and an account without devices adds none.
    q.lega(1, json::serialize(json::value_from(account)));
    std::vector<Identita> out;
    while (q.passo()) out.push_back({q.testo(0), q.testo(1)});
    return out;
}

namespace {

// Thrown inside the transaction of accoda to roll it back. A plain return would keep the group
// record written just before the quota check.
struct CodaPiena {};

// The devices as a JSON array of [account, id] pairs, each once, for json_each.
std::string lista_json(const std::vector<Identita>& dispositivi) {
    // Duplicates must go: the join in accoda would insert two queue rows with the same seq for a
    // device listed twice, while the counter update would count it once. The views point into
    // `dispositivi`, which outlives this set.
    std::set<std::pair<std::string_view, std::string_view>> unici;
    for (const auto& d : dispositivi) unici.emplace(d.account, d.dispositivo);
    json::array out;
    out.reserve(unici.size());
    for (const auto& [account, id] : unici) out.push_back(json::array{json::string(account), json::string(id)});
    return json::serialize(out);
}

}  // namespace

// Settles the group's order, checks every queue's quota, stores the body, adds the queue rows and
// then moves the counters, all in one transaction. The group record and the queued message
// therefore stand or fall together.
Accodato Magazzino::accoda(const std::string& mittente, const std::vector<Identita>& destinatari,
                           const std::string& dati, std::optional<std::int64_t> scade,
                           const std::optional<MessaggioDiGruppo>& gruppo, QuotaCoda quota) {
    try {
        return db_.transazione([&] {
            if (gruppo) {
                // Only accettato goes on to queue. A message the group has already accepted is not
                // queued a second time, and the caller learns so from gia_accodato.
                switch (registra_nel_gruppo(db_, mittente, *gruppo, orologio_.adesso_ms())) {
                    case EsitoGruppo::gia_accettato: return Accodato::gia_accodato;
                    case EsitoGruppo::non_membro: return Accodato::non_membro;
                    case EsitoGruppo::epoca_sbagliata: return Accodato::epoca_sbagliata;
                    case EsitoGruppo::accettato: break;
                }
            }
            // Comes after the group step, so a group message with nobody to receive it still takes
            // its place in the order.
            if (destinatari.empty()) return Accodato::si;
            // Each statement takes every device at once: what a device costs is its index
            // searches and rows, not a statement run of its own. Devices gone since the
            // list was made are left out, as the joins find no row for them.
            const std::string lista = lista_json(destinatari);
            const auto byte = static_cast<std::int64_t>(dati.size());
            // Looks for one device that would pass its quota; a single one refuses the whole send.
            // Reaching the quota exactly is allowed: with a limit of 100 bytes and 90 queued, 10
            // more fit and 11 do not.
            auto oltre = db_.prepara(
                "SELECT 1 FROM json_each(?1) AS j CROSS JOIN dispositivo AS d "
                "ON d.account = j.value ->> 0 AND d.id = j.value ->> 1 "
                "WHERE d.coda_elementi + 1 > ?2 OR d.coda_byte + ?3 > ?4 LIMIT 1");
            oltre.lega(1, lista).lega(2, quota.elementi).lega(3, byte).lega(4, quota.byte);
            if (oltre.passo()) throw CodaPiena{};

            auto salva = db_.prepara("INSERT INTO corpo (scade, dati) VALUES (?, ?) RETURNING id");
            if (scade) salva.lega(1, *scade);
            else salva.lega_nullo(1);
            salva.lega(2, dati).passo();
            // The id of the stored body, which every queue row below refers to.
            const std::int64_t corpo = salva.intero(0);
            salva.esegui();
            // Each row takes its device's current prossimo_seq, so the update that raises it must
            // come after this insert.
            db_.prepara("INSERT INTO coda (account, dispositivo, seq, corpo, byte) "
                        "SELECT d.account, d.id, d.prossimo_seq, ?2, ?3 FROM json_each(?1) AS j CROSS JOIN dispositivo AS d "
                        "ON d.account = j.value ->> 0 AND d.id = j.value ->> 1")
                .lega(1, lista)
                .lega(2, corpo)
                .lega(3, byte)
                .esegui();
            // Every listed device is gone. The body has to be removed here because elimina_orfani
            // only looks at bodies whose queue rows were deleted, and this one never had a row;
            // without an expiry it would stay for good.
            if (db_.modifiche() == 0) {
                db_.prepara("DELETE FROM corpo WHERE id = ?").lega(1, corpo).esegui();  // nobody to hold it
                return Accodato::si;
            }
            // Must cover the same devices as the insert, and the byte count added must equal the
            // one in the coda row, because conferma and elimina_scaduti subtract that value later.
            db_.prepara("UPDATE dispositivo SET prossimo_seq = prossimo_seq + 1, coda_elementi = coda_elementi + 1, "
                        "coda_byte = coda_byte + ?2 "
                        "WHERE (account, id) IN (SELECT j.value ->> 0, j.value ->> 1 FROM json_each(?1) AS j)")
                .lega(1, lista)
                .lega(2, byte)
                .esegui();
            return Accodato::si;
        });
    } catch (const CodaPiena&) {
        return Accodato::coda_piena;  // rolled back: nobody got it
    }
}

// Reading removes nothing: the same items come back until conferma deletes them, so a lost reply
// costs no message.
std::vector<Elemento> Magazzino::coda(const Identita& d, std::size_t max_byte) {
    auto q = db_.prepara(
        "SELECT c.seq, c.byte, k.dati FROM coda c JOIN corpo k ON k.id = c.corpo "
        "WHERE c.account = ? AND c.dispositivo = ? AND (k.scade IS NULL OR k.scade > ?) ORDER BY c.seq LIMIT 1000");
    q.lega(1, d.account).lega(2, d.dispositivo).lega(3, orologio_.adesso_ms());
    std::vector<Elemento> out;
    std::size_t total = 0;
    while (q.passo()) {
        // The size is the row's: a body left for the next request is not read.
        total += static_cast<std::size_t>(q.intero(1)) + 32;
        // The first item is given even when it alone exceeds max_byte, otherwise a large one would
        // block the queue for ever. With max_byte 1000 and two items of 500 bytes, the total goes
        // 532, then 1064, so only the first is returned.
        if (!out.empty() && total > max_byte) break;  // the rest comes with the next request
        out.push_back({q.intero(0), q.testo(2)});
    }
    return out;
}

// Keeps the same conditions as coda(). One row is enough, since coda() gives its first item
// whatever the size.
bool Magazzino::in_coda(const Identita& d) {
    auto q = db_.prepara(
        "SELECT 1 FROM coda c JOIN corpo k ON k.id = c.corpo "
        "WHERE c.account = ? AND c.dispositivo = ? AND (k.scade IS NULL OR k.scade > ?) LIMIT 1");
    q.lega(1, d.account).lega(2, d.dispositivo).lega(3, orologio_.adesso_ms());
    return q.passo();
}

// Deletes everything up to and including `fino`, also expired items that coda() skipped. With seq
// 3, 4 and 5 queued, confirming 4 leaves 5 and lowers coda_elementi by 2.
void Magazzino::conferma(const Identita& d, std::int64_t fino) {
    db_.transazione([&] {
        auto q = db_.prepara("DELETE FROM coda WHERE account = ? AND dispositivo = ? AND seq <= ? RETURNING corpo, byte");
        q.lega(1, d.account).lega(2, d.dispositivo).lega(3, fino);
        std::vector<std::int64_t> corpi;
        std::int64_t elementi = 0, byte = 0;
        while (q.passo()) {
            corpi.push_back(q.intero(0));
            ++elementi;
            byte += q.intero(1);
        }
        // Confirming the same number again finds no rows and ends here, so a repeated request does
        // not lower the counters twice.
        if (elementi == 0) return;
        elimina_orfani(std::move(corpi));
        db_.prepara("UPDATE dispositivo SET coda_elementi = coda_elementi - ?, coda_byte = coda_byte - ? "
                    "WHERE account = ? AND id = ?")
            .lega(1, elementi)
            .lega(2, byte)
            .lega(3, d.account)
            .lega(4, d.dispositivo)
            .esegui();
    });
}

void Magazzino::elimina_scaduti() {
    rimuovi_non_finiti();
    // One reading of the clock serves every statement below. If each took its own, a body expiring
    // in between could lose its queue rows without being subtracted from the counters.
    std::int64_t adesso = orologio_.adesso_ms();
    db_.transazione([&] {
        // Runs before the deletes because the sums come from the rows about to go. GROUP BY gives
        // one row per device, as UPDATE FROM applies only one match to each target row. A queue of
        // 5 items and 500 bytes with 2 expired items of 120 bytes in all ends at 3 and 380.
        db_.prepara("UPDATE dispositivo SET coda_elementi = coda_elementi - s.n, coda_byte = coda_byte - s.b "
                    "FROM (SELECT c.account, c.dispositivo, count(*) AS n, sum(c.byte) AS b "
                    "      FROM corpo k JOIN coda c ON c.corpo = k.id "
                    "      WHERE k.scade IS NOT NULL AND k.scade <= ?1 GROUP BY c.account, c.dispositivo) AS s "
                    "WHERE dispositivo.account = s.account AND dispositivo.id = s.dispositivo")
            .lega(1, adesso)
            .esegui();
        // An expired body's rows all go first, so that the body itself is free to go.
        db_.prepara("DELETE FROM coda WHERE corpo IN (SELECT id FROM corpo WHERE scade IS NOT NULL AND scade <= ?)")
            .lega(1, adesso)
            .esegui();
        db_.prepara("DELETE FROM corpo WHERE scade IS NOT NULL AND scade <= ?").lega(1, adesso).esegui();
    });
    db_.prepara("DELETE FROM sfida_usata WHERE scade <= ?").lega(1, adesso).esegui();
    db_.prepara("DELETE FROM codice_sms WHERE scade <= ?").lega(1, adesso).esegui();
    db_.prepara("DELETE FROM key_package WHERE scade <= ?").lega(1, adesso).esegui();
    db_.prepara("DELETE FROM commit_accettato WHERE scade <= ?").lega(1, adesso).esegui();
    db_.prepara("DELETE FROM codice_servizio WHERE scade <= ?").lega(1, adesso).esegui();
    db_.prepara("DELETE FROM diretta WHERE scade <= ?").lega(1, adesso).esegui();
    db_.transazione([&] {
        // The lines go first: they are found through their diagnosi row, and could not be once
        // that is deleted.
        db_.prepara("DELETE FROM diagnosi_riga WHERE d IN (SELECT d FROM diagnosi WHERE scade <= ?)").lega(1, adesso).esegui();
        db_.prepara("DELETE FROM diagnosi WHERE scade <= ?").lega(1, adesso).esegui();
    });
}

// Throws until imposta_segreto has given a key of exactly 32 bytes. The reference points to the
// member, so it must not outlive this object.
const cripto::Bytes& Magazzino::segreto() const {
    if (segreto_.size() != 32) throw ErroreDatabase("segreto del server mancante");
    return segreto_;
}

bool Magazzino::usa_sfida(const std::string& chiave, std::int64_t scade) {
    // Expired ones go with elimina_scaduti: an expired challenge is refused before this.
    db_.prepara("INSERT OR IGNORE INTO sfida_usata (chiave, scade) VALUES (?, ?)").lega(1, chiave).lega(2, scade).esegui();
    // The insert is both the check and the mark: a key already present is ignored and changes no
    // row. Of two requests with the same challenge, only one can get true.
    return db_.modifiche() == 1;
}

// Replaces the whole row, so a new code brings its own salt, expiry and number of attempts.
void Magazzino::salva_codice(const std::string& numero, const CodiceInAttesa& c) {
    db_.prepara("INSERT OR REPLACE INTO codice_sms (numero, sale, impronta, scade, tentativi) VALUES (?, ?, ?, ?, ?)")
        .lega(1, numero)
        .lega_blob(2, c.sale)
        .lega_blob(3, c.impronta)
        .lega(4, c.scade)
        .lega(5, c.tentativi)
        .esegui();
}

// An expired code is treated as absent. One with no attempts left is still returned, so the caller
// has to look at `tentativi`.
std::optional<CodiceInAttesa> Magazzino::codice(const std::string& numero) {
    auto q = db_.prepara("SELECT sale, impronta, scade, tentativi FROM codice_sms WHERE numero = ? AND scade > ?");
    q.lega(1, numero).lega(2, orologio_.adesso_ms());
    if (!q.passo()) return std::nullopt;
    return CodiceInAttesa{q.blob(0), q.blob(1), q.intero(2), q.intero(3)};
}

void Magazzino::tentativo_fallito(const std::string& numero) {
    // The condition stops the count at 0: from 1 it goes to 0 and stays there.
    db_.prepara("UPDATE codice_sms SET tentativi = tentativi - 1 WHERE numero = ? AND tentativi > 0")
        .lega(1, numero)
        .esegui();
}

// `colonna` becomes part of the SQL text, as a column name cannot be bound, so it must be a fixed
// name from the code and never input. The value is bound.
std::optional<AccountRegistrato> Magazzino::account_dove(const char* colonna, const std::string& valore) {
    auto q = db_.prepara(std::string("SELECT id, pin, nome_utente FROM account WHERE ") + colonna + " = ?");
    q.lega(1, valore);
    if (!q.passo()) return std::nullopt;
    return AccountRegistrato{q.testo(0), q.testo_o_nullo(1), q.testo_o_nullo(2)};
}

std::optional<AccountRegistrato> Magazzino::account_del_numero(const std::string& numero) {
    return account_dove("numero", numero);
}

std::optional<AccountRegistrato> Magazzino::account_registrato(const std::string& id) {
    return account_dove("id", id);
}

std::optional<std::string> Magazzino::account_del_nome(const std::string& nome_utente) {
    auto a = account_dove("nome_utente", nome_utente);
    return a ? std::optional(a->id) : std::nullopt;
}

// The code is deleted in the same transaction that issues the token, so a failure uses up neither.
// For an existing account only the principal is reset; linked devices keep their rows and tokens.
Credenziali Magazzino::registra(const std::string& numero, const std::optional<std::string>& account,
                                const std::optional<std::string>& pin, const std::optional<std::string>& nome_utente) {
    return db_.transazione([&] {
        db_.prepara("DELETE FROM codice_sms WHERE numero = ?").lega(1, numero).esegui();
        if (!account) {
            std::string id = cripto::to_hex(cripto::system_random().bytes(8));
            db_.prepara("INSERT INTO account (id, creato, numero, impronta, pin, nome_utente) VALUES (?, ?, ?, ?, ?, ?)")
                .lega(1, id)
                .lega(2, orologio_.adesso_ms())
                .lega(3, numero)
                .lega(4, contatti::impronta_numero(numero))
                .lega_opzionale(5, pin)
                .lega_opzionale(6, nome_utente)
                .esegui();
            return nuove_credenziali(id, "-");
        }
        // COALESCE keeps the stored value when none is given, so this call can set a pin or user
        // name but not clear one.
        db_.prepara("UPDATE account SET pin = COALESCE(?, pin), nome_utente = COALESCE(?, nome_utente) WHERE id = ?")
            .lega_opzionale(1, pin)
            .lega_opzionale(2, nome_utente)
            .lega(3, *account)
            .esegui();
        rimuovi({*account, "-"});  // the old identity's queue and key packages; dv rises
        return nuove_credenziali(*account, "-");
    });
}

void Magazzino::cambia_numero(const std::string& account, const std::string& numero) {
    db_.transazione([&] {
        db_.prepara("DELETE FROM codice_sms WHERE numero = ?").lega(1, numero).esegui();
        // The fingerprint is computed from the number, so the two change together; account lookups
        // by fingerprint would otherwise follow the old number.
        db_.prepara("UPDATE account SET numero = ?, impronta = ? WHERE id = ?")
            .lega(1, numero)
            .lega(2, contatti::impronta_numero(numero))
            .lega(3, account)
            .esegui();
    });
}

FileDellAccount Magazzino::elimina_account(const std::string& account) {
    return db_.transazione([&] {
        // Requests other accounts made through this one's links. They are found through
        // invito_gruppo, so they must go before the loop below empties it.
        db_.prepara("DELETE FROM richiesta_gruppo WHERE invito IN (SELECT id FROM invito_gruppo WHERE account = ?)")
            .lega(1, account)
            .esegui();
        // Takes the queues of all the account's devices at once, so a body sent to several of them
        // is returned several times; elimina_orfani removes the repeats.
        auto coda = db_.prepara("DELETE FROM coda WHERE account = ? RETURNING corpo");
        coda.lega(1, account);
        elimina_orfani(coda);
        // Reports it made go; those about it stay for the operator. The invitation it
        // accepted goes, so its inviter no longer counts it.
        for (const char* tabella : {"key_package", "collegamento", "dispositivo", "membro_gruppo", "invito_gruppo",
                                    "richiesta_gruppo", "privacy_gruppi", "privacy_gruppi_ammesso", "foto", "blocco",
                                    "segnalazione", "push", "invito_accettato", "codice_servizio", "drive_collegato"})
            db_.prepara(std::string("DELETE FROM ") + tabella + " WHERE account = ?").lega(1, account).esegui();
        // The loop removed the blocks this account made; this removes those others made against
        // it.
        db_.prepara("DELETE FROM blocco WHERE bloccato = ?").lega(1, account).esegui();
        db_.prepara("DELETE FROM account WHERE id = ?").lega(1, account).esegui();
        // Its fetches of other accounts' blobs and large files stay: they still count for them.
        auto allegati = db_.prepara("DELETE FROM allegato WHERE account = ? RETURNING aid");
        allegati.lega(1, account);
        auto grandi = db_.prepara("DELETE FROM grande WHERE account = ? RETURNING gid");
        grandi.lega(1, account);
        FileDellAccount out;
        // The two DELETE statements were only prepared and bound until now. These helpers run them
        // and collect the ids, which the caller needs to remove the files.
        out.allegati = togli_allegati(allegati);
        out.grandi = togli_grandi(grandi);
        return out;
    });
}

bool Magazzino::aggiungi_key_package(const Identita& d, const std::vector<std::string>& lista, bool sostituisci,
                                     std::int64_t massimo) {
    return db_.transazione([&] {
        if (sostituisci)
            db_.prepara("DELETE FROM key_package WHERE account = ? AND dispositivo = ?")
                .lega(1, d.account)
                .lega(2, d.dispositivo)
                .esegui();
        if (key_package(d) + static_cast<std::int64_t>(lista.size()) > massimo) return false;
        // One expiry for the whole list: 84 days of 86,400,000 ms make 7,257,600,000.
        const std::int64_t scade = orologio_.adesso_ms() + durata_key_package_ms;
        auto inserisci =
            db_.prepara("INSERT INTO key_package (account, dispositivo, dati, scade) VALUES (?, ?, ?, ?)");
        for (const auto& kp : lista)
            inserisci.reimposta().lega(1, d.account).lega(2, d.dispositivo).lega(3, kp).lega(4, scade).esegui();
        return true;
    });
}

// Expired packages not yet cleaned up are left out, so they take no room from new ones in
// aggiungi_key_package.
std::int64_t Magazzino::key_package(const Identita& d) {
    auto q = db_.prepara("SELECT COUNT(*) FROM key_package WHERE account = ? AND dispositivo = ? AND scade > ?");
    q.lega(1, d.account).lega(2, d.dispositivo).lega(3, orologio_.adesso_ms());
    // COUNT gives one row even when nothing matches, so the result of passo needs no check.
    q.passo();
    return q.intero(0);
}

namespace {

// Reads the selected key packages (id, dati) of one device, then deletes them: rows are
// not deleted under a running SELECT of the same table.
void prendi(Database& db, Istruzione& q, const std::string& dispositivo, std::vector<KeyPackageDi>& out) {
    // The ids are kept aside for the deletes below. Reading and deleting must share the caller's
    // transaction, so that a key package is handed out once only.
    std::vector<std::int64_t> presi;
    while (q.passo()) {
        out.push_back({dispositivo, q.testo(1)});
        presi.push_back(q.intero(0));
    }
    auto elimina = db.prepara("DELETE FROM key_package WHERE id = ?");
    for (auto id : presi) elimina.reimposta().lega(1, id).esegui();
}

}  // namespace

// A device with no valid key package is missing from the result, without an error; callers compare
// with the device list if they need to know.
std::vector<KeyPackageDi> Magazzino::prendi_key_package(const std::string& account, const Identita& escluso) {
    return db_.transazione([&] {
        std::vector<KeyPackageDi> out;
        auto q = db_.prepara(
            "SELECT id, dati FROM key_package WHERE account = ? AND dispositivo = ? AND scade > ? ORDER BY id LIMIT 1");
        for (const auto& dispositivo : dispositivi(account)) {
            // Both fields count, because every account has a principal called "-": excluding that
            // of one account must not skip that of another.
            if (account == escluso.account && dispositivo == escluso.dispositivo) continue;
            q.reimposta().lega(1, account).lega(2, dispositivo).lega(3, orologio_.adesso_ms());
            prendi(db_, q, dispositivo, out);
        }
        return out;
    });
}

// Gives fewer than `n` when the device holds fewer. `n` must not be negative, as SQLite takes a
// negative LIMIT as no limit.
std::vector<KeyPackageDi> Magazzino::prendi_key_package(const Identita& d, std::int64_t n) {
    return db_.transazione([&] {
        std::vector<KeyPackageDi> out;
        auto q = db_.prepara(
            "SELECT id, dati FROM key_package WHERE account = ? AND dispositivo = ? AND scade > ? ORDER BY id LIMIT ?");
        q.lega(1, d.account).lega(2, d.dispositivo).lega(3, orologio_.adesso_ms()).lega(4, n);
        prendi(db_, q, d.dispositivo, out);
        return out;
    });
}

}  // namespace server
