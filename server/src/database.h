// A thin layer over SQLite: the connection, prepared statements, transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cripto/bytes.h"

namespace server {

class ErroreDatabase : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Istruzione {
public:
    Istruzione(sqlite3* db, std::string_view sql);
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
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    explicit Database(const std::string& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Istruzione prepara(std::string_view sql) { return Istruzione(db_, sql); }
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
    void migra();
    sqlite3* db_ = nullptr;
};

}  // namespace server
