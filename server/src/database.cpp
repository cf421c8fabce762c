#include "database.h"

#include <fcntl.h>
#include <unistd.h>

#include "impronta_numero.h"

namespace server {

namespace {

[[noreturn]] void fallito(sqlite3* db, const char* what) {
    throw ErroreDatabase(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "sqlite"));
}

// Each entry moves the schema one version on; the server applies what is missing at start.
const char* const migrazioni[] = {
    R"(CREATE TABLE account (
         id TEXT PRIMARY KEY,
         dv INTEGER NOT NULL DEFAULT 1,
         creato INTEGER NOT NULL);
       CREATE TABLE dispositivo (
         account TEXT NOT NULL REFERENCES account(id),
         id TEXT NOT NULL,
         token_hash BLOB NOT NULL UNIQUE,
         prossimo_seq INTEGER NOT NULL DEFAULT 1,
         creato INTEGER NOT NULL,
         PRIMARY KEY (account, id));
       CREATE TABLE coda (
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         seq INTEGER NOT NULL,
         dati TEXT NOT NULL,
         scade INTEGER,
         PRIMARY KEY (account, dispositivo, seq)) WITHOUT ROWID;
       CREATE INDEX coda_scade ON coda(scade) WHERE scade IS NOT NULL;
       CREATE TABLE commit_gruppo (
         gruppo TEXT PRIMARY KEY,
         epoch INTEGER NOT NULL);)",
    // Registration by phone number, and the MLS key packages of each device.
    R"(CREATE TABLE segreto (
         id INTEGER PRIMARY KEY CHECK (id = 1),
         valore BLOB NOT NULL);
       ALTER TABLE account ADD COLUMN numero TEXT;
       ALTER TABLE account ADD COLUMN pin TEXT;
       ALTER TABLE account ADD COLUMN nome_utente TEXT;
       CREATE UNIQUE INDEX account_numero ON account(numero);
       CREATE UNIQUE INDEX account_nome_utente ON account(nome_utente);
       CREATE TABLE sfida_usata (
         chiave TEXT PRIMARY KEY,
         scade INTEGER NOT NULL) WITHOUT ROWID;
       CREATE TABLE codice_sms (
         numero TEXT PRIMARY KEY,
         sale BLOB NOT NULL,
         impronta BLOB NOT NULL,
         scade INTEGER NOT NULL,
         tentativi INTEGER NOT NULL) WITHOUT ROWID;
       CREATE TABLE key_package (
         id INTEGER PRIMARY KEY,
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         dati TEXT NOT NULL);
       CREATE INDEX key_package_dispositivo ON key_package(account, dispositivo, id);)",
    // Device linking: pending links, and each device's name, kind and last activity. A
    // device approved but never used holds `da_usare_entro`, the time it is dropped at.
    R"(CREATE TABLE collegamento (
         cid TEXT PRIMARY KEY,
         token_hash BLOB NOT NULL UNIQUE,
         rete TEXT NOT NULL,
         scade INTEGER NOT NULL,
         stato TEXT NOT NULL DEFAULT 'attesa',
         account TEXT,
         dispositivo TEXT,
         pacchetto TEXT) WITHOUT ROWID;
       CREATE INDEX collegamento_scade ON collegamento(scade);
       ALTER TABLE dispositivo ADD COLUMN nome TEXT;
       ALTER TABLE dispositivo ADD COLUMN tipo TEXT;
       ALTER TABLE dispositivo ADD COLUMN ultimo INTEGER;
       ALTER TABLE dispositivo ADD COLUMN da_usare_entro INTEGER;
       CREATE INDEX dispositivo_da_usare ON dispositivo(da_usare_entro) WHERE da_usare_entro IS NOT NULL;)",
    // Key packages expire as their lifetime does: 84 days after upload (rows already held
    // count from the migration).
    R"(ALTER TABLE key_package ADD COLUMN scade INTEGER NOT NULL DEFAULT 0;
       UPDATE key_package SET scade = CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER) + 7257600000;
       CREATE INDEX key_package_scade ON key_package(scade);)",
    // Budgets of the unauthenticated routes, and failed guesses per phone number.
    R"(CREATE TABLE budget (
         chiave TEXT PRIMARY KEY,
         ora_da INTEGER NOT NULL,
         usi_ora INTEGER NOT NULL,
         giorno_da INTEGER NOT NULL,
         usi_giorno INTEGER NOT NULL) WITHOUT ROWID;
       CREATE TABLE errori_numero (
         numero TEXT PRIMARY KEY,
         errori INTEGER NOT NULL,
         bloccato_fino INTEGER NOT NULL,
         ultimo INTEGER NOT NULL) WITHOUT ROWID;)",
    // The member accounts of each group, as its members' sends show them, and what each
    // device's queue holds, kept with every change so that the quota costs no scan.
    R"(CREATE TABLE membro_gruppo (
         gruppo TEXT NOT NULL,
         account TEXT NOT NULL,
         PRIMARY KEY (gruppo, account)) WITHOUT ROWID;
       CREATE INDEX membro_gruppo_account ON membro_gruppo(account);
       ALTER TABLE dispositivo ADD COLUMN coda_elementi INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE dispositivo ADD COLUMN coda_byte INTEGER NOT NULL DEFAULT 0;
       UPDATE dispositivo SET
         coda_elementi = (SELECT count(*) FROM coda c WHERE c.account = dispositivo.account AND c.dispositivo = dispositivo.id),
         coda_byte = (SELECT coalesce(sum(length(dati)), 0) FROM coda c
                      WHERE c.account = dispositivo.account AND c.dispositivo = dispositivo.id);)",
    // Accepted commits by group and epoch, so that the same one sent again is recognised.
    R"(CREATE TABLE commit_accettato (
         gruppo TEXT NOT NULL,
         epoch INTEGER NOT NULL,
         impronta BLOB NOT NULL,
         scade INTEGER NOT NULL,
         PRIMARY KEY (gruppo, epoch)) WITHOUT ROWID;
       CREATE INDEX commit_accettato_scade ON commit_accettato(scade);)",
    // Group invitation links and the join requests waiting for their owner; who may add
    // an account to groups; profile and group photos (ciphertext). `n` keeps requests in
    // arrival order, a replaced one counting as new.
    R"(CREATE TABLE invito_gruppo (
         id TEXT PRIMARY KEY,
         account TEXT NOT NULL,
         creato INTEGER NOT NULL) WITHOUT ROWID;
       CREATE INDEX invito_gruppo_account ON invito_gruppo(account);
       CREATE TABLE richiesta_gruppo (
         n INTEGER PRIMARY KEY,
         id TEXT NOT NULL UNIQUE,
         invito TEXT NOT NULL,
         account TEXT NOT NULL,
         prova TEXT NOT NULL,
         creato INTEGER NOT NULL,
         UNIQUE (invito, account));
       CREATE INDEX richiesta_gruppo_account ON richiesta_gruppo(account);
       CREATE TABLE privacy_gruppi (
         account TEXT PRIMARY KEY,
         regola TEXT NOT NULL) WITHOUT ROWID;
       CREATE TABLE privacy_gruppi_ammesso (
         account TEXT NOT NULL,
         ammesso TEXT NOT NULL,
         PRIMARY KEY (account, ammesso)) WITHOUT ROWID;
       CREATE TABLE foto (
         n INTEGER PRIMARY KEY,
         fid TEXT NOT NULL UNIQUE,
         account TEXT NOT NULL,
         dati BLOB NOT NULL,
         creato INTEGER NOT NULL);
       CREATE INDEX foto_account ON foto(account);)",
    // An item's data is stored once however many devices it goes to: queue rows reference
    // its body and keep its size for the quota, and a body goes with the last row that
    // references it. `scade` comes before `dati` so that checking it reads no overflow
    // page. Rows already queued get a body each.
    R"(CREATE TABLE corpo (
         id INTEGER PRIMARY KEY,
         scade INTEGER,
         dati TEXT NOT NULL);
       CREATE INDEX corpo_scade ON corpo(scade) WHERE scade IS NOT NULL;
       CREATE TABLE coda_nuova (
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         seq INTEGER NOT NULL,
         corpo INTEGER NOT NULL REFERENCES corpo(id),
         byte INTEGER NOT NULL,
         PRIMARY KEY (account, dispositivo, seq)) WITHOUT ROWID;
       INSERT INTO corpo (id, scade, dati)
         SELECT row_number() OVER (ORDER BY account, dispositivo, seq), scade, dati FROM coda;
       INSERT INTO coda_nuova (account, dispositivo, seq, corpo, byte)
         SELECT account, dispositivo, seq, row_number() OVER (ORDER BY account, dispositivo, seq),
                length(CAST(dati AS BLOB)) FROM coda;
       DROP TABLE coda;
       ALTER TABLE coda_nuova RENAME TO coda;
       CREATE INDEX coda_corpo ON coda(corpo);)",
    // Attachment blobs: their bytes are files named by `aid` in the blob folder. Each
    // fetch is kept by device; `dispositivi_presi` counts them, the uploading device aside;
    // `preso_da_tutti` is when every device the blob is meant for had it, and
    // `scade` when it goes (regola_allegati.h).
    R"(CREATE TABLE allegato (
         aid TEXT PRIMARY KEY,
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         byte INTEGER NOT NULL,
         destinatari INTEGER NOT NULL,
         creato INTEGER NOT NULL,
         dispositivi_presi INTEGER NOT NULL DEFAULT 0,
         preso_da_tutti INTEGER,
         scade INTEGER NOT NULL) WITHOUT ROWID;
       CREATE INDEX allegato_account ON allegato(account);
       CREATE INDEX allegato_scade ON allegato(scade);
       CREATE TABLE allegato_preso (
         aid TEXT NOT NULL,
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         PRIMARY KEY (aid, account, dispositivo)) WITHOUT ROWID;)",
    // The fingerprint of each account's number (impronta_numero.h), computed in C++ after
    // the migrations for the rows that lack it.
    R"(ALTER TABLE account ADD COLUMN impronta TEXT;
       CREATE UNIQUE INDEX account_impronta ON account(impronta);)",
    // Contacts: who blocks whom, reports with their evidence (JSON), each device's push
    // token, accepted friend invitations (one per invited account), the pending codes
    // that link an account to the storage and social services (their SHA-256 only), and
    // the accounts the storage service linked.
    R"(CREATE TABLE blocco (
         account TEXT NOT NULL,
         bloccato TEXT NOT NULL,
         PRIMARY KEY (account, bloccato)) WITHOUT ROWID;
       CREATE INDEX blocco_bloccato ON blocco(bloccato);
       CREATE TABLE segnalazione (
         n INTEGER PRIMARY KEY,
         account TEXT NOT NULL,
         contatto TEXT NOT NULL,
         motivo TEXT NOT NULL,
         messaggi TEXT NOT NULL,
         creato INTEGER NOT NULL);
       CREATE INDEX segnalazione_account ON segnalazione(account);
       CREATE TABLE push (
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         piattaforma TEXT NOT NULL,
         token TEXT NOT NULL,
         creato INTEGER NOT NULL,
         PRIMARY KEY (account, dispositivo)) WITHOUT ROWID;
       CREATE TABLE invito_accettato (
         account TEXT PRIMARY KEY,
         invitante TEXT NOT NULL,
         creato INTEGER NOT NULL) WITHOUT ROWID;
       CREATE INDEX invito_accettato_invitante ON invito_accettato(invitante);
       CREATE TABLE codice_servizio (
         impronta BLOB PRIMARY KEY,
         tipo TEXT NOT NULL,
         account TEXT NOT NULL,
         scade INTEGER NOT NULL,
         UNIQUE (account, tipo)) WITHOUT ROWID;
       CREATE INDEX codice_servizio_scade ON codice_servizio(scade);
       CREATE TABLE drive_collegato (
         account TEXT PRIMARY KEY,
         creato INTEGER NOT NULL) WITHOUT ROWID;)",
    // Large files: declared whole, their pieces files named by index in the folder of
    // `gid`, each stored one a row of `grande_pezzo`. `completo` is when the last piece
    // arrived; until then `scade` moves with every piece. Each device's fetches are a bit
    // per piece in `grande_preso`, `presi` counting them; the rest is as for blobs.
    R"(CREATE TABLE grande (
         gid TEXT PRIMARY KEY,
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         byte INTEGER NOT NULL,
         pezzi INTEGER NOT NULL,
         destinatari INTEGER NOT NULL,
         completo INTEGER,
         dispositivi_presi INTEGER NOT NULL DEFAULT 0,
         preso_da_tutti INTEGER,
         scade INTEGER NOT NULL) WITHOUT ROWID;
       CREATE INDEX grande_account ON grande(account);
       CREATE INDEX grande_scade ON grande(scade);
       CREATE TABLE grande_pezzo (
         gid TEXT NOT NULL,
         indice INTEGER NOT NULL,
         PRIMARY KEY (gid, indice)) WITHOUT ROWID;
       CREATE TABLE grande_preso (
         gid TEXT NOT NULL,
         account TEXT NOT NULL,
         dispositivo TEXT NOT NULL,
         pezzi BLOB NOT NULL,
         presi INTEGER NOT NULL,
         PRIMARY KEY (gid, account, dispositivo)) WITHOUT ROWID;)",
    // Calls: the account that broadcasts in a call (the rest of its room only watches), and
    // the diagnostic sessions of calls with their lines.
    R"(CREATE TABLE diretta (
         cid TEXT PRIMARY KEY,
         account TEXT NOT NULL,
         scade INTEGER NOT NULL) WITHOUT ROWID;
       CREATE INDEX diretta_scade ON diretta(scade);
       CREATE TABLE diagnosi (
         d TEXT PRIMARY KEY,
         account TEXT NOT NULL,
         cid TEXT NOT NULL,
         righe INTEGER NOT NULL DEFAULT 0,
         scade INTEGER NOT NULL) WITHOUT ROWID;
       CREATE INDEX diagnosi_scade ON diagnosi(scade);
       CREATE INDEX diagnosi_cid ON diagnosi(cid);
       CREATE TABLE diagnosi_riga (
         d TEXT NOT NULL,
         n INTEGER NOT NULL,
         testo TEXT NOT NULL,
         PRIMARY KEY (d, n)) WITHOUT ROWID;)",
};

// The schema from which account has the impronta column.
constexpr std::int64_t con_impronte = 11;

}  // namespace

Istruzione::Istruzione(Database& casa, sqlite3_stmt* stmt, std::string sql)
    : casa_(casa), stmt_(stmt), sql_(std::move(sql)) {}

Istruzione::~Istruzione() { casa_.restituisci(std::move(sql_), stmt_); }

Istruzione Database::prepara(std::string_view sql) {
    std::string testo(sql);
    if (auto it = pronte_.find(testo); it != pronte_.end()) {
        sqlite3_stmt* stmt = it->second;
        pronte_.erase(it);  // a second user of the same text at once prepares its own
        return Istruzione(*this, stmt, std::move(testo));
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, testo.data(), static_cast<int>(testo.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK)
        fallito(db_, "preparazione");
    return Istruzione(*this, stmt, std::move(testo));
}

void Database::restituisci(std::string sql, sqlite3_stmt* stmt) {
    // Reset releases what the statement holds; the bindings go too, a body among them.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (pronte_.size() >= max_pronte || !pronte_.emplace(std::move(sql), stmt).second) sqlite3_finalize(stmt);
}

Istruzione& Istruzione::reimposta() {
    sqlite3_reset(stmt_);
    return *this;
}

Istruzione& Istruzione::lega(int i, std::string_view v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}

Istruzione& Istruzione::lega(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
}

Istruzione& Istruzione::lega_blob(int i, std::span<const std::uint8_t> v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}

Istruzione& Istruzione::lega_nullo(int i) {
    sqlite3_bind_null(stmt_, i);
    return *this;
}

bool Istruzione::passo() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fallito(sqlite3_db_handle(stmt_), "esecuzione");
}

void Istruzione::esegui() {
    while (passo()) {
    }
}

std::int64_t Istruzione::intero(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Istruzione::testo(int col) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

cripto::Bytes Istruzione::blob(int col) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    return data ? cripto::Bytes(data, data + sqlite3_column_bytes(stmt_, col)) : cripto::Bytes();
}

std::optional<std::string> Istruzione::testo_o_nullo(int col) const {
    if (nullo(col)) return std::nullopt;
    return testo(col);
}

bool Istruzione::nullo(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Database::Database(const std::string& file, std::optional<std::int64_t> versione) {
    // Owner-only from the start: SQLite gives its journal files the same mode.
    if (file != ":memory:") {
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "sqlite";
        sqlite3_close(db_);
        throw ErroreDatabase("impossibile aprire " + file + ": " + message);
    }
    sqlite3_busy_timeout(db_, 5000);
    // WAL with a sync on every commit: an acknowledged write survives a crash.
    esegui("PRAGMA journal_mode=WAL");
    esegui("PRAGMA synchronous=FULL");
    esegui("PRAGMA foreign_keys=ON");
    migra(versione.value_or(std::size(migrazioni)));
}

Database::~Database() {
    for (auto& [sql, stmt] : pronte_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Database::esegui(std::string_view sql) {
    std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "sqlite";
        sqlite3_free(error);
        throw ErroreDatabase(message);
    }
}

void Database::migra(std::int64_t fino) {
    std::int64_t attuale = 0;
    {
        // Finished before migrating: a statement still running keeps a table from being dropped.
        auto version = prepara("PRAGMA user_version");
        version.passo();
        attuale = version.intero(0);
    }
    constexpr std::int64_t ultima = std::size(migrazioni);
    if (attuale > ultima) throw ErroreDatabase("database di una versione più recente del server");
    if (fino < 0 || fino > ultima) throw ErroreDatabase("versione dello schema sconosciuta");
    for (std::int64_t v = attuale; v < fino; ++v) {
        transazione([&] {
            esegui(migrazioni[v]);
            esegui("PRAGMA user_version = " + std::to_string(v + 1));
        });
    }
    if (fino >= con_impronte) completa_impronte(*this);
}

}  // namespace server
