// Group invitation links, join requests, the group privacy rule and photos.
#include "cripto/encoding.h"
#include "cripto/random.h"
#include "magazzino.h"

namespace server {

namespace {

// Makes the ids of join requests and photos, 32 hex characters from 16 random bytes. Invitation
// ids come from the caller instead.
std::string id_casuale() { return cripto::to_hex(cripto::system_random().bytes(16)); }

}  // namespace

// Registering an invitation again is harmless: the owner gets registrato and the row keeps its
// first creation time, while another account gets di_altri.
EsitoInvito Magazzino::registra_invito(const std::string& account, const std::string& id, std::int64_t massimo) {
    return db_.transazione([&] {
        auto q = db_.prepara("SELECT account FROM invito_gruppo WHERE id = ?");
        q.lega(1, id);
        // Comes before the limit, so an account with all its invitations in use can still repeat
        // an old one.
        if (q.passo()) return q.testo(0) == account ? EsitoInvito::registrato : EsitoInvito::di_altri;
        auto n = db_.prepara("SELECT count(*) FROM invito_gruppo WHERE account = ?");
        n.lega(1, account).passo();
        if (n.intero(0) >= massimo) return EsitoInvito::troppi;
        db_.prepara("INSERT INTO invito_gruppo (id, account, creato) VALUES (?, ?, ?)")
            .lega(1, id)
            .lega(2, account)
            .lega(3, orologio_.adesso_ms())
            .esegui();
        return EsitoInvito::registrato;
    });
}

// The account in the WHERE is the ownership check; an unknown invitation and someone else's both
// give false.
bool Magazzino::elimina_invito(const std::string& account, const std::string& id) {
    return db_.transazione([&] {
        db_.prepara("DELETE FROM invito_gruppo WHERE id = ? AND account = ?").lega(1, id).lega(2, account).esegui();
        // Must directly follow the DELETE, whose row count it reads. Stopping here also protects
        // the join requests, which are deleted by invitation id alone.
        if (db_.modifiche() == 0) return false;
        db_.prepara("DELETE FROM richiesta_gruppo WHERE invito = ?").lega(1, id).esegui();
        return true;
    });
}

// Files a request to join through an invitation. The result starts as invito_sconosciuto and is
// filled in on the way, so proprietario is set even when the answer is troppe, while id is set
// just for a request that was stored.
NuovaRichiesta Magazzino::richiedi_ingresso(const std::string& invito, const std::string& account,
                                            const std::string& prova, std::int64_t massimo) {
    return db_.transazione([&] {
        NuovaRichiesta out{NuovaRichiesta::Esito::invito_sconosciuto, {}, {}};
        auto q = db_.prepara("SELECT account FROM invito_gruppo WHERE id = ?");
        q.lega(1, invito);
        if (!q.passo()) return out;
        out.proprietario = q.testo(0);
        // The account's own earlier request is replaced, so it does not count.
        auto altre = db_.prepara("SELECT count(*) FROM richiesta_gruppo WHERE invito = ? AND account != ?");
        altre.lega(1, invito).lega(2, account).passo();
        // With a maximum of 2 and requests from A and B, A asking again counts 1 and passes, while
        // C counts 2 and is refused.
        if (altre.intero(0) >= massimo) {
            out.esito = NuovaRichiesta::Esito::troppe;
            return out;
        }
        // Deleted after the limit check, and the new request gets a fresh id, so the id of the
        // earlier one no longer finds anything.
        db_.prepara("DELETE FROM richiesta_gruppo WHERE invito = ? AND account = ?").lega(1, invito).lega(2, account).esegui();
        out.id = id_casuale();
        db_.prepara("INSERT INTO richiesta_gruppo (id, invito, account, prova, creato) VALUES (?, ?, ?, ?, ?)")
            .lega(1, out.id)
            .lega(2, invito)
            .lega(3, account)
            .lega(4, prova)
            .lega(5, orologio_.adesso_ms())
            .esegui();
        out.esito = NuovaRichiesta::Esito::fatta;
        return out;
    });
}

// Requests carry the invitation and not its owner, so the join gathers them across all of the
// owner's invitations. They come in order of n, cut at massimo.
std::vector<RichiestaIngresso> Magazzino::richieste_ingresso(const std::string& proprietario, std::int64_t massimo) {
    auto q = db_.prepara(
        "SELECT r.id, r.invito, r.account, r.prova FROM richiesta_gruppo r JOIN invito_gruppo i ON i.id = r.invito "
        "WHERE i.account = ? ORDER BY r.n LIMIT ?");
    q.lega(1, proprietario).lega(2, massimo);
    std::vector<RichiestaIngresso> out;
    while (q.passo()) out.push_back({q.testo(0), q.testo(1), q.testo(2), q.testo(3)});
    return out;
}

// Not cut by a maximum, so it can exceed the number of requests that richieste_ingresso returns.
std::int64_t Magazzino::richieste_in_attesa(const std::string& proprietario) {
    auto q = db_.prepara(
        "SELECT count(*) FROM richiesta_gruppo r JOIN invito_gruppo i ON i.id = r.invito WHERE i.account = ?");
    q.lega(1, proprietario).passo();
    return q.intero(0);
}

// Limited to requests on the owner's own invitations; the account that asked cannot withdraw its
// request through this method.
bool Magazzino::elimina_richiesta(const std::string& proprietario, const std::string& id) {
    db_.prepara("DELETE FROM richiesta_gruppo WHERE id = ? AND invito IN (SELECT id FROM invito_gruppo WHERE account = ?)")
        .lega(1, id)
        .lega(2, proprietario)
        .esegui();
    return db_.modifiche() > 0;
}

// Replaces the rule and its whole list of accounts. One transaction covers both, so a reader never
// sees the new rule with half a list.
void Magazzino::imposta_regola_gruppi(const std::string& account, const RegolaGruppi& regola) {
    db_.transazione([&] {
        db_.prepara("INSERT OR REPLACE INTO privacy_gruppi (account, regola) VALUES (?, ?)")
            .lega(1, account)
            .lega(2, regola.regola)
            .esegui();
        // Without this, accounts dropped from the new list would stay admitted.
        db_.prepara("DELETE FROM privacy_gruppi_ammesso WHERE account = ?").lega(1, account).esegui();
        auto inserisci = db_.prepara("INSERT INTO privacy_gruppi_ammesso (account, ammesso) VALUES (?, ?)");
        for (const auto& a : regola.ammessi) inserisci.reimposta().lega(1, account).lega(2, a).esegui();
    });
}

RegolaGruppi Magazzino::regola_gruppi(const std::string& account) {
    RegolaGruppi out;
    auto q = db_.prepara("SELECT regola FROM privacy_gruppi WHERE account = ?");
    q.lega(1, account);
    // With no stored rule the caller gets RegolaGruppi as constructed by default.
    if (!q.passo()) return out;
    out.regola = q.testo(0);
    auto a = db_.prepara("SELECT ammesso FROM privacy_gruppi_ammesso WHERE account = ?");
    a.lega(1, account);
    while (a.passo()) out.ammessi.insert(a.testo(0));
    return out;
}

// Decides whether chi may add account to groups, judging by the stored rule alone. No row means
// admitted, like "tutti"; "nessuno" refuses. Any other value falls through to the list, where a
// missing entry refuses, so a new kind of rule needs its own branch here.
bool Magazzino::ammesso_nei_gruppi(const std::string& account, const std::string& chi) {
    auto q = db_.prepara("SELECT regola FROM privacy_gruppi WHERE account = ?");
    q.lega(1, account);
    if (!q.passo() || q.testo(0) == "tutti") return true;
    if (q.testo(0) == "nessuno") return false;
    // Looks up one pair and does not load the whole list as regola_gruppi does.
    auto a = db_.prepara("SELECT 1 FROM privacy_gruppi_ammesso WHERE account = ? AND ammesso = ?");
    a.lega(1, account).lega(2, chi);
    return a.passo();
}

std::optional<std::string> Magazzino::salva_foto(const std::string& account, std::string_view dati,
                                                 std::int64_t massimo) {
    // The return type is spelled out because the lambda returns both nullopt and a string, which
    // cannot be deduced as one type.
    return db_.transazione([&]() -> std::optional<std::string> {
        auto n = db_.prepara("SELECT count(*) FROM foto WHERE account = ?");
        n.lega(1, account).passo();
        // At the maximum a new photo is refused, and no older one is dropped to make room.
        if (n.intero(0) >= massimo) return std::nullopt;
        std::string fid = id_casuale();
        db_.prepara("INSERT INTO foto (fid, account, dati, creato) VALUES (?, ?, ?, ?)")
            .lega(1, fid)
            .lega(2, account)
            .lega_blob(3, cripto::as_bytes(dati))
            .lega(4, orologio_.adesso_ms())
            .esegui();
        return fid;
    });
}

std::optional<std::string> Magazzino::foto(const std::string& fid) {
    auto q = db_.prepara("SELECT dati FROM foto WHERE fid = ?");
    q.lega(1, fid);
    if (!q.passo()) return std::nullopt;
    const cripto::Bytes dati = q.blob(0);
    // Built from the byte range and not from a C string, so zero bytes inside the image are kept.
    return std::string(dati.begin(), dati.end());
}

// The account in the WHERE keeps others from deleting the photo; false covers both an unknown fid
// and one owned by another account.
bool Magazzino::elimina_foto(const std::string& account, const std::string& fid) {
    db_.prepara("DELETE FROM foto WHERE fid = ? AND account = ?").lega(1, fid).lega(2, account).esegui();
    return db_.modifiche() > 0;
}

}  // namespace server
