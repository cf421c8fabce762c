/*
 * Carries a link from pending to approved or refused in the collegamento table. crea stores it
 * under a random id; approva and nega decide it after the checks in decidibile, and approva also
 * inserts the device with the link's token hash. Each of the three keeps its checks and writes in
 * one transaction. Expired links stay readable until elimina_scaduti removes them, which lets a
 * late repeat of a decision still find its row.
 */
#include "collegamenti.h"

#include "cripto/encoding.h"
#include "cripto/random.h"

namespace server {

std::optional<std::string> Collegamenti::crea(std::span<const std::uint8_t> token_hash, const std::string& rete,
                                              std::int64_t durata_ms) {
    return db_.transazione([&]() -> std::optional<std::string> {
        // Both tables are searched because an approved device keeps the hash after its link row is
        // deleted.
        auto usato = db_.prepara(
            "SELECT 1 FROM collegamento WHERE token_hash = ?1 UNION ALL SELECT 1 FROM dispositivo WHERE token_hash = ?1");
        usato.lega_blob(1, token_hash);
        if (usato.passo()) return std::nullopt;
        std::string cid = cripto::to_hex(cripto::system_random().bytes(16));
        db_.prepara("INSERT INTO collegamento (cid, token_hash, rete, scade) VALUES (?, ?, ?, ?)")
            .lega(1, cid)
            .lega_blob(2, token_hash)
            .lega(3, rete)
            .lega(4, magazzino_.orologio_ms() + durata_ms)
            .esegui();
        return cid;
    });
}

std::optional<Collegamento> Collegamenti::leggi(const std::string& cid) {
    auto q = db_.prepara(
        "SELECT cid, token_hash, rete, scade, stato, account, dispositivo, pacchetto FROM collegamento WHERE cid = ?");
    q.lega(1, cid);
    if (!q.passo()) return std::nullopt;
    return Collegamento{q.testo(0),          q.blob(1),           q.testo(2),          q.intero(3),
                        q.testo(4),          q.testo_o_nullo(5), q.testo_o_nullo(6), q.testo_o_nullo(7)};
}

std::int64_t Collegamenti::collegati(const std::string& account) {
    return static_cast<std::int64_t>(magazzino_.dispositivi_collegati(account).size());
}

// The order picks the answer when two reasons hold: a refused link past its time is scaduto, not
// gia_deciso. A link whose scade equals adesso has already expired.
EsitoDecisione decidibile(const std::optional<Collegamento>& c, std::int64_t adesso) {
    if (!c) return EsitoDecisione::sconosciuto;
    if (c->scade <= adesso) return EsitoDecisione::scaduto;
    if (c->stato != "attesa") return EsitoDecisione::gia_deciso;
    return EsitoDecisione::fatto;
}

EsitoDecisione Collegamenti::approva(const std::string& cid, const std::string& account, const NuovoDispositivo& d,
                                     const std::string& pacchetto, std::int64_t massimo) {
    magazzino_.rimuovi_non_finiti();  // their slots are free again
    return db_.transazione([&] {
        const std::int64_t adesso = magazzino_.orologio_ms();
        // The repeat test comes before decidibile, so the same approval still gets fatto after
        // scade while the row exists; d.nome and d.tipo are not compared.
        const auto c = leggi(cid);
        // The same approval again (its answer was lost) gets the first answer.
        if (c && c->stato == "approvato" && c->account == account && c->dispositivo == d.id && c->pacchetto == pacchetto)
            return EsitoDecisione::fatto;
        if (auto esito = decidibile(c, adesso); esito != EsitoDecisione::fatto) return esito;
        // With massimo 5 and four devices a fifth is accepted; with five the answer is troppi.
        if (collegati(account) >= massimo) return EsitoDecisione::troppi;
        auto esiste = db_.prepara("SELECT 1 FROM dispositivo WHERE account = ? AND id = ?");
        esiste.lega(1, account).lega(2, d.id);
        if (esiste.passo()) return EsitoDecisione::id_in_uso;
        // c is set here, since decidibile gives fatto only for a link that was found.
        db_.prepara("INSERT INTO dispositivo (account, id, token_hash, creato, nome, tipo, da_usare_entro) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)")
            .lega(1, account)
            .lega(2, d.id)
            .lega_blob(3, c->token_hash)
            .lega(4, adesso)
            .lega(5, d.nome)
            .lega(6, d.tipo)
            .lega(7, c->scade + margine_collegamento_ms)
            .esegui();
        // A repeated approval has returned earlier, so it does not raise dv again.
        db_.prepara("UPDATE account SET dv = dv + 1 WHERE id = ?").lega(1, account).esegui();
        db_.prepara("UPDATE collegamento SET stato = 'approvato', account = ?, dispositivo = ?, pacchetto = ? "
                    "WHERE cid = ?")
            .lega(1, account)
            .lega(2, d.id)
            .lega(3, pacchetto)
            .lega(4, cid)
            .esegui();
        return EsitoDecisione::fatto;
    });
}

EsitoDecisione Collegamenti::nega(const std::string& cid) {
    return db_.transazione([&] {
        const auto c = leggi(cid);
        if (c && c->stato == "negato") return EsitoDecisione::fatto;  // refused already: the same answer
        // An approved link is not undone here: it gives gia_deciso while in time and scaduto
        // later.
        if (auto esito = decidibile(c, magazzino_.orologio_ms()); esito != EsitoDecisione::fatto) return esito;
        db_.prepara("UPDATE collegamento SET stato = 'negato' WHERE cid = ?").lega(1, cid).esegui();
        return EsitoDecisione::fatto;
    });
}

void Collegamenti::elimina_scaduti() {
    // At clock 1000000 the bound is 400000: a link with scade 400000 goes, one with 400001 stays.
    db_.prepara("DELETE FROM collegamento WHERE scade <= ?")
        .lega(1, magazzino_.orologio_ms() - margine_collegamento_ms)
        .esegui();
}

}  // namespace server
