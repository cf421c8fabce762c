// A thin layer over SQLite: the connection, prepared statements, transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cripto/bytes.h"

namespace server {

class ErroreDatabase : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Database;

// A prepared statement, from Database::prepara: when it goes out of scope it is reset and
// kept for the next prepara of the same text.
class Istruzione {
public:
    ~Istruzione();
    Istruzione(const Istruzione&) = delete;
    Istruzione& operator=(const Istruzione&) = delete;

    Istruzione& reimposta();  // ready to bind and run again
    Istruzione& lega(int i, std::string_view v);
    Istruzione& lega(int i, std::int64_t v);
    Istruzione& lega_blob(int i, std::span<const std::uint8_t> v);
    Istruzione& lega_nullo(int i);
    Istruzione& lega_opzionale(int i, const std::optional<std::string>& v) { return v ? lega(i, *v) : lega_nullo(i); }
    bool passo();  // true while a row is available
    void esegui();  // runs to completion
    std::int64_t intero(int col) const;
    std::string testo(int col) const;
    std::optional<std::string> testo_o_nullo(int col) const;
    cripto::Bytes blob(int col) const;
    bool nullo(int col) const;

private:
    friend class Database;
    Istruzione(Database& casa, sqlite3_stmt* stmt, std::string sql);
    Database& casa_;
    sqlite3_stmt* stmt_;
    std::string sql_;
};

class Database {
public:
    // Opens `file` and brings its schema up to `versione`, the latest when not given (tests
    // build a database of an earlier version to check a migration).
    explicit Database(const std::string& file, std::optional<std::int64_t> versione = std::nullopt);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Istruzione prepara(std::string_view sql);
    void esegui(std::string_view sql);
    std::int64_t modifiche() const { return sqlite3_changes64(db_); }  // rows changed by the last statement

    // Runs f inside BEGIN IMMEDIATE ... COMMIT; rolls back when f throws.
    template <class F>
    auto transazione(F&& f) {
        esegui("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                esegui("COMMIT");
            } else {
                auto result = f();
                esegui("COMMIT");
                return result;
            }
        } catch (...) {
            esegui("ROLLBACK");
            throw;
        }
    }

private:
    friend class Istruzione;
    void restituisci(std::string sql, sqlite3_stmt* stmt);
    void migra(std::int64_t fino);
    sqlite3* db_ = nullptr;
    // Statements done with, by their text: preparing the same text again costs nothing.
    // The server's statements are a fixed set; the cap only guards against a mistake.
    std::unordered_map<std::string, sqlite3_stmt*> pronte_;
    static constexpr std::size_t max_pronte = 256;
};

}  // namespace server
