#include "impronta_numero.h"

#include <utility>
#include <vector>

#include "contatti/regole.h"

namespace server {

namespace {

constexpr std::int64_t per_volta = 1000;  // rows read and written in one transaction

}  // namespace

void completa_impronte(Database& db) {
    // In batches through the index on impronta, whose NULL entries are ordered by rowid:
    // a start with nothing to fill reads only the accounts that have no number.
    std::int64_t dopo = 0;
    for (bool altre = true; altre;) {
        altre = db.transazione([&] {
            std::vector<std::pair<std::string, std::string>> righe;  // (id, numero)
            std::int64_t lette = 0;
            {
                auto q = db.prepara(
                    "SELECT rowid, id, numero FROM account WHERE impronta IS NULL AND rowid > ? ORDER BY rowid LIMIT ?");
                q.lega(1, dopo).lega(2, per_volta);
                for (; q.passo(); ++lette) {
                    dopo = q.intero(0);
                    if (!q.nullo(2)) righe.emplace_back(q.testo(1), q.testo(2));
                }
            }
            auto metti = db.prepara("UPDATE account SET impronta = ? WHERE id = ?");
            for (const auto& [id, numero] : righe) metti.reimposta().lega(1, contatti::impronta_numero(numero)).lega(2, id).esegui();
            return lette == per_volta;
        });
    }
}

}  // namespace server
