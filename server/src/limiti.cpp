/*
 * Keeps usage budgets and failed-guess counts in the database, so they outlive a restart. For
 * budgets, attesa reads and records nothing, while usa adds the uses; a caller needs both. For
 * guesses, errore counts and sets the lock, bloccato reads it and azzera clears it.
 */
#include "limiti.h"

#include <algorithm>

namespace server {

namespace {

constexpr std::int64_t ora_ms = 3600 * 1000;
constexpr std::int64_t giorno_ms = 24 * ora_ms;

// Rounds up, so that the time is really over after the wait: 1 ms left gives 1 second, 1001 ms
// gives 2.
std::int64_t secondi_fino(std::int64_t fine, std::int64_t adesso) { return (fine - adesso + 999) / 1000; }

}  // namespace

std::optional<std::int64_t> Limiti::attesa(const std::string& chiave, Budget b, std::int64_t usi) {
    const std::int64_t adesso = m_.orologio_ms();
    auto q = m_.database().prepara("SELECT ora_da, usi_ora, giorno_da, usi_giorno FROM budget WHERE chiave = ?");
    q.lega(1, chiave);
    if (!q.passo()) return std::nullopt;
    std::optional<std::int64_t> out;
    // A window that is over counts as empty, although its row still holds the old count. With 3
    // per hour and 3 used, one more makes 4 and must wait for the window's end.
    if (q.intero(0) + ora_ms > adesso && q.intero(1) + usi > b.per_ora) out = secondi_fino(q.intero(0) + ora_ms, adesso);
    // When both windows are exhausted, the longer wait is given.
    if (q.intero(2) + giorno_ms > adesso && q.intero(3) + usi > b.per_giorno)
        out = std::max(out.value_or(0), secondi_fino(q.intero(2) + giorno_ms, adesso));
    return out;
}

void Limiti::usa(const std::string& chiave, std::int64_t usi) {
    // Each window is fixed, running from its first use. In the update, SQLite evaluates every CASE
    // on the row as it was, so resetting ora_da does not disturb the test for usi_ora.
    const std::int64_t adesso = m_.orologio_ms();
    // A window that is over starts again with this use.
    m_.database()
        .prepara("INSERT INTO budget (chiave, ora_da, usi_ora, giorno_da, usi_giorno) VALUES (?1, ?2, ?5, ?2, ?5) "
                 "ON CONFLICT(chiave) DO UPDATE SET "
                 "usi_ora = CASE WHEN ora_da + ?3 <= ?2 THEN ?5 ELSE usi_ora + ?5 END, "
                 "ora_da = CASE WHEN ora_da + ?3 <= ?2 THEN ?2 ELSE ora_da END, "
                 "usi_giorno = CASE WHEN giorno_da + ?4 <= ?2 THEN ?5 ELSE usi_giorno + ?5 END, "
                 "giorno_da = CASE WHEN giorno_da + ?4 <= ?2 THEN ?2 ELSE giorno_da END")
        .lega(1, chiave)
        .lega(2, adesso)
        .lega(3, ora_ms)
        .lega(4, giorno_ms)
        .lega(5, usi)
        .esegui();
}

std::optional<std::int64_t> Limiti::bloccato(const std::string& numero) {
    const std::int64_t adesso = m_.orologio_ms();
    auto q = m_.database().prepara("SELECT bloccato_fino FROM errori_numero WHERE numero = ?");
    q.lega(1, numero);
    if (!q.passo() || q.intero(0) <= adesso) return std::nullopt;
    return secondi_fino(q.intero(0), adesso);
}

void Limiti::errore(const std::string& numero) {
    const std::int64_t adesso = m_.orologio_ms();
    // The count is read and written under one write lock, or two failures at once could store the
    // same number.
    m_.database().transazione([&] {
        auto q = m_.database().prepara("SELECT errori FROM errori_numero WHERE numero = ?");
        q.lega(1, numero);
        const std::int64_t errori = (q.passo() ? q.intero(0) : 0) + 1;
        std::int64_t fino = 0;
        // The 5th error gives shift 0 and 15 minutes, the 10th 30 minutes, the 35th 16 hours; the
        // 40th would give 32 and is cut to 24. Capping the shift at 20 keeps it from overflowing.
        if (errori % errori_per_blocco == 0) {
            // 15 minutes, then 30, 60... never more than a day.
            const std::int64_t raddoppi = std::min<std::int64_t>(errori / errori_per_blocco - 1, 20);
            fino = adesso + std::min(primo_blocco_ms << raddoppi, blocco_massimo_ms);
        }
        // Errors that set no lock pass 0 as fino, and MAX then leaves an earlier lock as it was.
        m_.database()
            .prepara("INSERT INTO errori_numero (numero, errori, bloccato_fino, ultimo) VALUES (?1, ?2, ?3, ?4) "
                     "ON CONFLICT(numero) DO UPDATE SET errori = ?2, "
                     "bloccato_fino = MAX(bloccato_fino, ?3), ultimo = ?4")
            .lega(1, numero)
            .lega(2, errori)
            .lega(3, fino)
            .lega(4, adesso)
            .esegui();
    });
}

// Removing the row also ends a running lock, and the next one starts from 15 minutes again.
void Limiti::azzera(const std::string& numero) {
    m_.database().prepara("DELETE FROM errori_numero WHERE numero = ?").lega(1, numero).esegui();
}

void Limiti::elimina_scaduti() {
    const std::int64_t adesso = m_.orologio_ms();
    m_.database().prepara("DELETE FROM budget WHERE giorno_da + ? <= ?").lega(1, giorno_ms).lega(2, adesso).esegui();
    // A number left alone for a day after its last error and lock is forgiven.
    m_.database()
        .prepara("DELETE FROM errori_numero WHERE MAX(ultimo, bloccato_fino) + ? <= ?")
        .lega(1, giorno_ms)
        .lega(2, adesso)
        .esegui();
}

}  // namespace server
