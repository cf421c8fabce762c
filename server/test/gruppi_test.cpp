// Group invitation links, join requests and the group privacy rule against the real
// server; the long-poll wake-up in-process, where no timing is involved.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "processo_server.h"
#include "rotte.h"
#include "vari/testo.h"

namespace json = boost::json;

namespace {

// Each byte gives two hex digits: 16 bytes make the 32 digits of an invitation id, 32 bytes the 64
// digits of a proof.
std::string esa(std::size_t byte) { return cripto::to_hex(cripto::system_random().bytes(byte)); }

json::value corpo(const RispostaGrezza& r) { return json::parse(r.corpo); }

// Hands back the raw reply so that callers can check refusals as well as successes.
RispostaGrezza registra(const ProcessoServer& s, const Credenziali& chi, const std::string& id) {
    return s.chiedi("POST", "/v1/gruppi/inviti", json::serialize(json::object{{"id", id}}), chi.token);
}

RispostaGrezza richiedi(const ProcessoServer& s, const Credenziali& chi, const std::string& invito,
                        const std::string& prova) {
    return s.chiedi("POST", "/v1/gruppi/richieste", json::serialize(json::object{{"invito", invito}, {"prova", prova}}),
                    chi.token);
}

// (id, invito, account, prova) of each waiting request, as the owner sees them.
std::vector<std::vector<std::string>> richieste(const ProcessoServer& s, const Credenziali& chi) {
    std::vector<std::vector<std::string>> out;
    // The rows keep the server's order, which the tests compare. Columns are read by position, so
    // index 2 is the requesting account.
    const json::value risposta = s.api(chi.token).leggi("/v1/gruppi/richieste");
    for (const auto& v : risposta.at("richieste").as_array())
        out.push_back({std::string(v.at("id").as_string()), std::string(v.at("invito").as_string()),
                       std::string(v.at("account").as_string()), std::string(v.at("prova").as_string())});
    return out;
}

// The count of requests waiting for this account, read from the queue answer. With `attendi=0` the
// server answers at once instead of holding the request.
std::int64_t rg(const ProcessoServer& s, const Credenziali& chi) {
    return s.api(chi.token).leggi("/v1/coda?attendi=0").at("rg").as_int64();
}

}  // namespace

// Ownership lies with the account and not with the device: a second device may register the same
// id again or delete it. Once deleted, the id can be registered by anyone.
TEST(ServerInviti, AnInvitationBelongsToTheAccountThatRegisteredItFirst) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account();
    const std::string inv = esa(16), altro = esa(16);
    struct Caso {
        const Credenziali& chi;
        std::string metodo, percorso, corpo;
        int stato;
        std::string errore;
    };
    // The rows depend on each other. The first registers the id, the refusals in the middle must
    // not disturb it, and the deletion near the end frees it for the other account, after which
    // the first owner is told it does not exist.
    const std::vector<Caso> casi = {
        {a, "POST", "/v1/gruppi/inviti", R"({"id":")" + inv + R"("})", 200, ""},
        {a2, "POST", "/v1/gruppi/inviti", R"({"id":")" + inv + R"("})", 200, ""},  // the same account again
        {b, "POST", "/v1/gruppi/inviti", R"({"id":")" + inv + R"("})", 409, "invito già in uso"},
        {a, "POST", "/v1/gruppi/inviti", R"({"id":")" + esa(15) + R"("})", 400, "invito non valido"},
        {a, "POST", "/v1/gruppi/inviti", R"({"id":"ABCDEF0123456789ABCDEF0123456789"})", 400, "invito non valido"},
        {a, "POST", "/v1/gruppi/inviti", R"({"id":"../../../../../../etc/passwd.."})", 400, "invito non valido"},
        {a, "POST", "/v1/gruppi/inviti", R"({"id":7})", 400, "invito non valido"},
        {a, "POST", "/v1/gruppi/inviti", R"([])", 400, "richiesta non valida: serve un oggetto JSON"},
        {a, "GET", "/v1/gruppi/inviti", "", 405, "metodo non ammesso"},
        // Another account's invitation answers as an unknown one.
        {b, "DELETE", "/v1/gruppi/inviti/" + inv, "", 404, "invito non trovato"},
        {b, "DELETE", "/v1/gruppi/inviti/" + altro, "", 404, "invito non trovato"},
        {a, "DELETE", "/v1/gruppi/inviti/%2e%2e", "", 400, "invito non valido"},
        {a2, "DELETE", "/v1/gruppi/inviti/" + inv, "", 200, ""},
        {b, "POST", "/v1/gruppi/inviti", R"({"id":")" + inv + R"("})", 200, ""},  // free again
        {a, "DELETE", "/v1/gruppi/inviti/" + inv, "", 404, "invito non trovato"},
    };
    for (const auto& c : casi) {
        auto r = s.chiedi(c.metodo, c.percorso, c.corpo, c.chi.token);
        EXPECT_EQ(r.stato, c.stato) << c.metodo << " " << c.percorso << " " << c.corpo;
        // Successful answers must be exactly this object, for repeated registrations and deletions
        // alike, so a client can safely retry.
        if (c.stato == 200) EXPECT_EQ(corpo(r), json::parse(R"({"ok":true})"));
        else EXPECT_EQ(corpo(r).at("errore"), c.errore.c_str()) << c.percorso;
    }
    // `altro` was never registered, so only the missing token can cause the refusal.
    EXPECT_EQ(s.chiedi("POST", "/v1/gruppi/inviti", R"({"id":")" + altro + R"("})", "").stato, 401);
}

// The list belongs to the account that owns the invitation, and any of its devices sees and
// settles it. A requester sees nothing, not even its own request.
TEST(ServerRichiesteGruppo, RequestsWaitForTheOwnerAccountAndGoWithTheirInvitation) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account(), c = s.crea_account();
    const std::string inv = esa(16), prova_b = esa(32), prova_c = esa(32), prova_b2 = esa(32);
    ASSERT_EQ(registra(s, a, inv).stato, 200);

    auto rb = richiedi(s, b, inv, prova_b);
    ASSERT_EQ(rb.stato, 200) << rb.corpo;
    EXPECT_EQ(corpo(rb).at("ok"), true);
    const std::string id_b = std::string(corpo(rb).at("id").as_string());
    EXPECT_TRUE(testo::esadecimale(id_b, 32)) << id_b;
    const std::string id_c = std::string(corpo(richiedi(s, c, inv, prova_c)).at("id").as_string());
    // A new request of the same account replaces its older one and comes last.
    const std::string id_b2 = std::string(corpo(richiedi(s, b, inv, prova_b2)).at("id").as_string());
    // The replacement has a new id, so an owner acting on the old one gets 404 and cannot settle a
    // request it has not seen.
    EXPECT_NE(id_b2, id_b);

    using Elenco = std::vector<std::vector<std::string>>;
    // Three requests were sent but two remain. The replacement is placed by its own arrival, so
    // the other account's request now comes first.
    const Elenco attese = {{id_c, inv, c.account, prova_c}, {id_b2, inv, b.account, prova_b2}};
    EXPECT_EQ(richieste(s, a), attese);
    EXPECT_EQ(richieste(s, a2), attese);
    EXPECT_EQ(richieste(s, b), Elenco{});
    EXPECT_EQ(rg(s, a), 2);
    EXPECT_EQ(rg(s, a2), 2);
    EXPECT_EQ(rg(s, b), 0);

    struct Caso {
        const Credenziali& chi;
        std::string metodo, percorso, corpo;
        int stato;
        std::string errore;
    };
    // Here too the order counts: every refusal comes before or around the one successful deletion
    // and must leave the list alone, so that exactly one request remains afterwards. The first row
    // uses a well-formed but unregistered invitation, which gives 404, while malformed ids and
    // proofs give 400.
    const std::vector<Caso> casi = {
        {b, "POST", "/v1/gruppi/richieste", R"({"invito":")" + esa(16) + R"(","prova":")" + prova_b + R"("})", 404,
         "Link d'invito non valido o revocato"},
        {b, "POST", "/v1/gruppi/richieste", R"({"invito":")" + inv + R"(","prova":")" + esa(31) + R"("})", 400,
         "prova non valida"},
        {b, "POST", "/v1/gruppi/richieste", R"({"invito":")" + inv + R"(","prova":"")" + R"(})", 400, "prova non valida"},
        {b, "POST", "/v1/gruppi/richieste", R"({"invito":"x","prova":")" + prova_b + R"("})", 400, "invito non valido"},
        {b, "POST", "/v1/gruppi/richieste", R"({"prova":")" + prova_b + R"("})", 400, "invito non valido"},
        {b, "DELETE", "/v1/gruppi/richieste/" + id_c, "", 404, "richiesta non trovata"},
        {c, "DELETE", "/v1/gruppi/richieste/" + id_c, "", 404, "richiesta non trovata"},  // not even its author
        {a, "DELETE", "/v1/gruppi/richieste/" + id_b, "", 404, "richiesta non trovata"},  // replaced
        {a, "DELETE", "/v1/gruppi/richieste/..%2f", "", 400, "richiesta non valida"},
        {a2, "DELETE", "/v1/gruppi/richieste/" + id_c, "", 200, ""},
        {a, "PUT", "/v1/gruppi/richieste", "{}", 405, "metodo non ammesso"},
    };
    for (const auto& k : casi) {
        auto r = s.chiedi(k.metodo, k.percorso, k.corpo, k.chi.token);
        EXPECT_EQ(r.stato, k.stato) << k.metodo << " " << k.percorso << " " << k.corpo;
        if (k.stato != 200) EXPECT_EQ(corpo(r).at("errore"), k.errore.c_str()) << k.percorso;
    }
    EXPECT_EQ(richieste(s, a), (Elenco{{id_b2, inv, b.account, prova_b2}}));
    EXPECT_EQ(rg(s, a), 1);

    // Revoking the invitation drops what waited for it.
    ASSERT_EQ(s.chiedi("DELETE", "/v1/gruppi/inviti/" + inv, "", a.token).stato, 200);
    EXPECT_EQ(richieste(s, a), Elenco{});
    EXPECT_EQ(rg(s, a), 0);
    // A revoked invitation answers a new request as an unknown one does.
    EXPECT_EQ(richiedi(s, c, inv, prova_c).stato, 404);
}

// The account deleted at the end is both an owner and a requester, so the test covers what it
// leaves on either side: its request to another account, and the invitations on which others were
// waiting.
TEST(ServerRichiesteGruppo, AnAccountsRequestsAreBudgetedAndGoWithTheAccount) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account(), c = s.crea_account();
    const std::string inv_a = esa(16), inv_b = esa(16);
    ASSERT_EQ(registra(s, a, inv_a).stato, 200);
    ASSERT_EQ(registra(s, b, inv_b).stato, 200);
    ASSERT_EQ(registra(s, a, esa(16)).stato, 200);
    ASSERT_EQ(richiedi(s, a, inv_b, esa(32)).stato, 200);
    ASSERT_EQ(richiedi(s, c, inv_a, esa(32)).stato, 200);

    // 30 an hour for one requester, whatever the invitation.
    for (int i = 1; i < 30; ++i) ASSERT_EQ(richiedi(s, a, inv_b, esa(32)).stato, 200) << i;
    auto troppe = richiedi(s, a, inv_b, esa(32));
    EXPECT_EQ(troppe.stato, 429);
    // The refusal says how long to wait, and the wait must be positive or a client would retry at
    // once.
    EXPECT_GT(corpo(troppe).at("riprova_tra").as_int64(), 0);
    // The budget follows the requester and not the invitation: another account can still use the
    // link that has just refused the first.
    EXPECT_EQ(richiedi(s, c, inv_b, esa(32)).stato, 200);
    // The 30 requests of the first account replaced one another and count as one; the other
    // account's makes two.
    EXPECT_EQ(rg(s, b), 2);

    ASSERT_EQ(s.chiedi("POST", "/v1/account/elimina", "{}", a.token).stato, 200);
    // Its request to B is gone, its invitations and what waited for them are free.
    EXPECT_EQ(richieste(s, b).size(), 1u);
    EXPECT_EQ(richieste(s, b)[0][2], c.account);
    EXPECT_EQ(richiedi(s, c, inv_a, esa(32)).stato, 404);
    // The id is free again and the new owner starts with nothing waiting. The request it had sent
    // to this same invitation earlier does not reappear as its own to answer.
    EXPECT_EQ(registra(s, c, inv_a).stato, 200);
    EXPECT_EQ(rg(s, c), 0);
}

// Runs the routes without sockets, so the order of events is decided by the test: the owner's poll
// is held, another account's request arrives, and the held poll is answered once the event loop
// runs.
TEST(ServerRichiesteGruppo, ARequestWakesTheOwnersWaitingQueue) {
    // The loop never runs by itself; nothing queued on it happens until `poll` is called below.
    // The objects that follow are declared in order of dependence, so each is destroyed before
    // those it was built from.
    boost::asio::io_context io;
    server::Database db(":memory:");
    server::Orologio orologio;
    server::Magazzino magazzino(db, orologio);
    server::Attese attese(io);
    server::Collegamenti collegamenti(magazzino);
    server::Configurazione config;
    server::Rotte rotte(magazzino, collegamenti, attese, config);
    const auto a = magazzino.crea_account(), b = magazzino.crea_account();

    std::vector<server::Risposta> risposte;
    // Sends one request through the routes. The callback appends to `risposte` whenever the answer
    // is given, so the vector holds answers in the order they are completed, and a held request
    // adds nothing until it is released.
    auto chiedi = [&](server::http::verb metodo, const std::string& percorso, const std::string& token,
                      const std::string& corpo = {}) {
        server::Richiesta r{metodo, percorso, 11};
        r.set(server::http::field::authorization, "Bearer " + token);
        r.body() = corpo;
        // Sets Content-Length from the body, so it must come after the body is assigned.
        r.prepare_payload();
        rotte.gestisci(r, [&](server::RispostaQualsiasi risposta) {
            risposte.push_back(std::get<server::Risposta>(std::move(risposta)));
        });
    };
    const std::string inv = esa(16);
    chiedi(server::http::verb::post, "/v1/gruppi/inviti", a.token, R"({"id":")" + inv + R"("})");
    ASSERT_EQ(risposte.size(), 1u);
    ASSERT_EQ(risposte[0].result_int(), 200u);

    // Nothing is waiting for this account yet, so the poll is parked instead of answered. The
    // vector still has one entry, and `attese` holds one waiter.
    chiedi(server::http::verb::get, "/v1/coda?attendi=50", a.token);
    ASSERT_EQ(risposte.size(), 1u);  // held
    ASSERT_EQ(attese.in_attesa(), 1u);

    chiedi(server::http::verb::post, "/v1/gruppi/richieste", b.token,
           R"({"invito":")" + inv + R"(","prova":")" + esa(32) + R"("})");
    // Only the requester has its answer at this point. The owner's is delivered through the loop
    // and not from inside the request that woke it.
    ASSERT_EQ(risposte.size(), 2u);
    ASSERT_EQ(risposte[1].result_int(), 200u) << risposte[1].body();
    // Runs the handlers that are ready and returns without blocking, so a wake-up that was never
    // queued would fail the next check instead of hanging the test.
    io.poll();
    ASSERT_EQ(risposte.size(), 3u);
    // The third answer is the owner's held poll, now reporting one waiting request, and the waiter
    // has been removed.
    EXPECT_EQ(json::parse(risposte[2].body()).at("rg"), 1);
    EXPECT_EQ(attese.in_attesa(), 0u);
}

// The rule is checked when key packages are requested, since nobody can be added to a group
// without one. A refusal must therefore also leave the package unspent.
TEST(ServerPrivacyGruppi, OnlyAdmittedAccountsGetKeyPackagesForAGroup) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account(), c = s.crea_account();
    auto regola = [&](const std::string& r, json::array ammessi) {
        return s.chiedi("POST", "/v1/privacy/gruppi",
                        json::serialize(json::object{{"regola", r}, {"ammessi", std::move(ammessi)}}), a.token);
    };
    // An account that has never set a rule accepts everyone.
    EXPECT_EQ(s.api(a.token).leggi("/v1/privacy/gruppi"), json::parse(R"({"regola":"tutti","ammessi":[]})"));

    struct Caso {
        std::string regola;
        json::array ammessi;
        const Credenziali& chi;
        bool gruppo;
        bool ammesso;
    };
    // In each rule that uses it, the list names the accounts admitted. This holds for
    // "contatti_tranne" too, where the listed account is accepted and the other refused, so the
    // client has to send the outcome and not the exceptions. "nessuno" ignores the list, and the
    // own account passes under every rule.
    const std::vector<Caso> casi = {
        {"tutti", {}, c, true, true},
        {"contatti", {b.account}, b, true, true},
        {"contatti", {b.account}, c, true, false},
        {"contatti", {b.account}, c, false, true},  // a one-to-one chat is not a group
        {"contatti", {b.account}, a2, true, true},   // the own account
        {"contatti_tranne", {c.account}, b, true, false},
        {"contatti_tranne", {c.account}, c, true, true},
        {"solo", {b.account, c.account}, c, true, true},
        {"nessuno", {b.account}, b, true, false},
        {"nessuno", {}, b, false, true},
        {"nessuno", {}, a2, true, true},
    };
    for (const auto& k : casi) {
        ASSERT_EQ(regola(k.regola, k.ammessi).stato, 200) << k.regola;
        // Replaces whatever the previous case left with a single package, so the count afterwards
        // is 0 if it was handed out and 1 if it was not.
        s.api(a.token).chiama("/v1/keypackages", json::object{{"lista", json::array{"AQ=="}}, {"sostituisci", true}});
        // Only `scopo=gruppo` brings the rule into play. Without it the same caller gets the
        // package even under "nessuno".
        auto r = s.chiedi("GET", "/v1/keypackages/" + a.account + "?tutti=1" + (k.gruppo ? "&scopo=gruppo" : ""), "",
                          k.chi.token);
        const std::string cosa = k.regola + " " + json::serialize(k.ammessi) + " " + k.chi.account;
        const std::int64_t tenuti = s.api(a.token).leggi("/v1/io").at("keyPackage").as_int64();
        if (k.ammesso) {
            EXPECT_EQ(r.stato, 200) << cosa;
            EXPECT_EQ(tenuti, 0) << cosa;
        } else {
            EXPECT_EQ(r.stato, 403) << cosa;
            EXPECT_EQ(corpo(r), json::parse(R"({"errore":"Questa persona non accetta inviti nei gruppi da te.",)"
                                            R"("privacyGruppi":true})"))
                << cosa;
            EXPECT_EQ(tenuti, 1) << cosa;  // none handed out
        }
    }
    json::array ammessi{c.account, b.account};
    ASSERT_EQ(regola("solo", ammessi).stato, 200);
    // The list comes back sorted whatever order it was sent in. The account ids are random, so the
    // expected order has to be worked out on each run.
    json::array ordinati{b.account, c.account};
    if (c.account < b.account) std::swap(ordinati[0], ordinati[1]);
    EXPECT_EQ(s.api(a.token).leggi("/v1/privacy/gruppi"), (json::object{{"regola", "solo"}, {"ammessi", ordinati}}));

    // Every entry is a valid account, so it is the length that causes the refusal. The parentheses
    // matter: they ask for 5001 copies of one value.
    json::array troppi(5001, json::value(b.account));
    struct Sbagliata {
        const Credenziali& chi;
        std::string corpo;
        int stato;
    };
    for (const auto& k : std::vector<Sbagliata>{
             {a, R"({"regola":"amici","ammessi":[]})", 400},
             {a, R"({"ammessi":[]})", 400},
             {a, R"({"regola":"solo","ammessi":["ABCDEF0123456789"]})", 400},
             {a, R"({"regola":"solo","ammessi":"tutti"})", 400},
             {a, json::serialize(json::object{{"regola", "solo"}, {"ammessi", troppi}}), 400},
         }) {
        auto r = s.chiedi("POST", "/v1/privacy/gruppi", k.corpo, k.chi.token);
        // The last body holds thousands of ids, so the message shows only its first 80 characters.
        EXPECT_EQ(r.stato, k.stato) << k.corpo.substr(0, 80);
    }
    // Refusals leave the rule as it was; a linked device of the account may set it.
    EXPECT_EQ(s.api(a2.token).leggi("/v1/privacy/gruppi").at("regola"), "solo");
    // Set from the linked device and read back from the first one: the rule is kept for the
    // account.
    EXPECT_EQ(s.chiedi("POST", "/v1/privacy/gruppi", R"({"regola":"tutti","ammessi":[]})", a2.token).stato, 200);
    EXPECT_EQ(s.api(a.token).leggi("/v1/privacy/gruppi").at("regola"), "tutti");
}
