// Friend invitations and the one-time codes of the storage and social services, against
// the real server and its operator command.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <tuple>

#include "numeri.h"
#include "vari/testo.h"

namespace json = boost::json;

namespace {

// Drives a real server through accepting invitations and redeeming service codes, and compares
// statuses, JSON answers and command exit codes. Each test keeps one server from start to end, so
// its steps build on each other: the counts expected late in a test come from acceptances made
// earlier. Requests act as the account whose token is passed, while codes are redeemed through the
// operator command on the same data. Limits in time are checked by moving the server's clock to
// one millisecond before them and then onto them.
constexpr std::int64_t giorno_ms = 24 * 3600 * 1000;

json::value corpo(const RispostaGrezza& r) { return json::parse(r.corpo); }

// Returns the raw answer instead of throwing, so that refusals can be compared by status and text.
RispostaGrezza accetta(const ProcessoServer& s, const Credenziali& chi, const std::string& da) {
    return s.chiedi("POST", "/v1/inviti/accetta", json::serialize(json::object{{"da", da}}), chi.token);
}

json::value stato(const ProcessoServer& s, const Credenziali& chi) { return s.api(chi.token).leggi("/v1/inviti"); }

// Builds the whole answer, so a comparison also fails on a missing or an extra key, not just on a
// wrong number.
json::value atteso(std::int64_t invitati, std::int64_t in_attesa, std::int64_t gb, bool premiato, bool drive) {
    return json::object{{"invitati", invitati}, {"inAttesa", in_attesa}, {"gb", gb},
                        {"gbMax", 20},          {"premiato", premiato},  {"drive", drive}};
}

// Issues a new code for the caller, which also ends the caller's pending code of the same kind.
// The lifetime is checked here once for every use.
std::string codice(const ProcessoServer& s, const Credenziali& chi, const std::string& tipo) {
    const auto r = s.chiedi("POST", "/v1/" + tipo + "/codice", "{}", chi.token);
    EXPECT_EQ(corpo(r).at("scadeS"), 600);
    return std::string(corpo(r).at("codice").as_string());
}

}  // namespace

TEST(ServerInvitiAmici, AnAccountAcceptsOneInviterAndCountsOnceThreeDaysOld) {
    ProcessoServer s(con_numeri);
    const Credenziali anna = registra_numero(s, "+393331234567", "anna");
    const Credenziali b = s.crea_account(), c = s.crea_account(), d = s.crea_account();
    // The answer names the inviter by account id, whichever way the request wrote it.
    const std::string di_anna = json::serialize(json::object{{"invitante", anna.account}});
    // Holds the credentials by reference, so the accounts must outlive the list of cases.
    struct Caso {
        const Credenziali& chi;
        std::string da;
        int stato;
        std::string risposta;
    };
    // The rows run in order and share state. B takes Anna first, so naming her again in any form
    // is 200 and naming C afterwards is 409. C is refused six times before its valid row, which
    // shows that a refusal does not use up the one acceptance. A well-formed but unknown inviter
    // is 404, a malformed one 400.
    const std::vector<Caso> casi = {
        {b, "@ANNA", 200, di_anna},
        {b, "@anna", 200, di_anna},  // the same again
        {b, anna.account, 200, di_anna},
        {b, c.account, 409, R"({"errore":"Hai già accettato un invito"})"},
        {c, c.account, 400, R"({"errore":"Non puoi invitare te stesso"})"},
        {c, "@nessuno", 404, R"({"errore":"Invito non valido"})"},
        {c, "0123456789abcdef", 404, R"({"errore":"Invito non valido"})"},
        {c, "@an", 400, R"({"errore":"Invito non valido"})"},
        {c, "anna", 400, R"({"errore":"Invito non valido"})"},
        {c, "0123456789ABCDEF", 400, R"({"errore":"Invito non valido"})"},
        {c, anna.account, 200, di_anna},
        {anna, "@anna", 400, R"({"errore":"Non puoi invitare te stesso"})"},
    };
    for (const auto& k : casi) {
        const auto r = accetta(s, k.chi, k.da);
        EXPECT_EQ(r.stato, k.stato) << k.chi.account << " " << k.da;
        EXPECT_EQ(corpo(r), json::parse(k.risposta)) << k.chi.account << " " << k.da;
    }
    // D's token is good, so the 400s here and below come from the body: a number for "da", then no
    // "da" at all.
    EXPECT_EQ(s.chiedi("POST", "/v1/inviti/accetta", R"({"da":7})", d.token).stato, 400);
    EXPECT_EQ(s.chiedi("POST", "/v1/inviti/accetta", "{}", d.token).stato, 400);
    EXPECT_EQ(s.chiedi("GET", "/v1/inviti").stato, 401);

    // B and C wait to be counted for Anna, while B already has its own 1 GB for having accepted.
    EXPECT_EQ(stato(s, anna), atteso(0, 2, 0, false, false));
    EXPECT_EQ(stato(s, b), atteso(0, 0, 1, true, false));
    EXPECT_EQ(stato(s, d), atteso(0, 0, 0, false, false));
    // Three days are 259,200,000 ms. One millisecond short of that nothing has changed; the next
    // step lands exactly on the limit and both invitations count.
    s.imposta_ora(s.ora() + 3 * giorno_ms - 1);
    EXPECT_EQ(stato(s, anna), atteso(0, 2, 0, false, false));
    s.imposta_ora(s.ora() + 1);
    EXPECT_EQ(stato(s, anna), atteso(2, 0, 2, false, false));

    // Anna arrives through D's link too; 20 GB at most.
    ASSERT_EQ(accetta(s, anna, d.account).stato, 200);
    for (int i = 0; i < 19; ++i) ASSERT_EQ(accetta(s, s.crea_account(), anna.account).stato, 200) << i;
    // Two counted friends and Anna's own acceptance make 3 GB; the 19 new ones are still waiting.
    EXPECT_EQ(stato(s, anna), atteso(2, 19, 3, true, false));
    s.imposta_ora(s.ora() + 3 * giorno_ms);
    // 2 + 19 = 21 friends and her own acceptance would give 22 GB, so the cap of 20 shows.
    EXPECT_EQ(stato(s, anna), atteso(21, 0, 20, true, false));

    // An invited account that is deleted no longer counts.
    ASSERT_EQ(s.chiedi("POST", "/v1/account/elimina", "{}", b.token).stato, 200);
    EXPECT_EQ(stato(s, anna).at("invitati"), 20);
}

TEST(ServerCodiciServizio, ACodeIsRedeemedOnceWithinTenMinutesForItsKindOnly) {
    ProcessoServer s;
    const Credenziali a = s.crea_account();
    // Exit status 0 means redeemed, 1 a code that was refused, 2 a kind the command does not know.
    auto riscatta = [&](const std::string& tipo, const std::string& codice) {
        return s.comando({"riscatta-codice", tipo, codice});
    };
    const std::string drive = codice(s, a, "drive");
    EXPECT_TRUE(testo::esadecimale(drive, 32)) << drive;
    // The failed try under the wrong kind must not use the code up: the same code is redeemed just
    // below.
    EXPECT_EQ(riscatta("social", drive).uscita, 1);  // another kind's
    EXPECT_FALSE(stato(s, a).at("drive").as_bool());
    const auto fatto = riscatta("drive", drive);
    // Stops here on failure, because the next line parses the command's output.
    ASSERT_EQ(fatto.uscita, 0) << fatto.errori;
    EXPECT_EQ(json::parse(fatto.uscita_standard), (json::object{{"account", a.account}}));
    EXPECT_TRUE(stato(s, a).at("drive").as_bool());
    const auto di_nuovo = riscatta("drive", drive);
    EXPECT_EQ(di_nuovo.uscita, 1);
    EXPECT_EQ(di_nuovo.errori, "orvena-server: codice sconosciuto, già usato o scaduto\n");

    // Ten minutes; a new code of the same kind replaces the pending one.
    const std::string vecchio = codice(s, a, "social"), nuovo = codice(s, a, "social");
    EXPECT_NE(vecchio, nuovo);
    EXPECT_EQ(riscatta("social", vecchio).uscita, 1);
    // The code was issued at the current clock time, so at 599,999 ms it still holds; the next one
    // is tried at exactly 600,000 ms and is refused.
    s.imposta_ora(s.ora() + 600'000 - 1);
    EXPECT_EQ(riscatta("social", nuovo).uscita, 0);
    const std::string scaduto = codice(s, a, "social");
    s.imposta_ora(s.ora() + 600'000);
    EXPECT_EQ(riscatta("social", scaduto).uscita, 1);

    // The last row gets 2 for its unknown kind, although its code, already spent, would give 1
    // under its own kind.
    for (const auto& [tipo, testo, uscita] : std::vector<std::tuple<std::string, std::string, int>>{
             {"drive", "non un codice", 1}, {"drive", std::string(32, 'A'), 1}, {"foto", nuovo, 2}})
        EXPECT_EQ(riscatta(tipo, testo).uscita, uscita) << tipo << " " << testo;
    EXPECT_EQ(s.chiedi("POST", "/v1/drive/codice", "{}").stato, 401);
}
