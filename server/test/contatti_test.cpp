// Finding people and dealing with them against the real server: search by number
// fingerprint or user name, the address book, blocks, reports, push tokens, and the
// contact rows an account takes along when it is deleted.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "database.h"
#include "numeri.h"

namespace json = boost::json;

namespace {

// SHA-256 of "orvena-chat/numero/v1|" and the number, as clients compute it.
const std::string impronta_anna = "c0b8d63fb2cb4259d89746f2ee2fb41bcd98c5c064caf07f7133212524a92d99";  // +393331234567
const std::string impronta_bruno = "33e6255c4affd27b37b6af999e5e8f37078d21791ce70042066924ddd9b2313a";  // +393337654321
const std::string impronta_svizzera = "e68791d0d143c811693f38f5397dbcd50c40361079034bc749ed2cdb80109297";  // +41791234567
const std::string impronta_mia = "7c290194f6963b7f577f4479541c9f838f432dea556da9e275ca5d7ee5a83216";  // +393330000004
const std::string impronta_altra = "e2d4df2e9d343739cd702017288d02e23f73891f23627c751a0eb8b83953d868";  // +393330000005

constexpr std::int64_t ora_ms = 3600 * 1000;

// Gives two characters for each byte, so esa(32) has the form of a fingerprint and, being random,
// matches no account.
std::string esa(std::size_t byte) { return cripto::to_hex(cripto::system_random().bytes(byte)); }

json::value corpo(const RispostaGrezza& r) { return json::parse(r.corpo); }

// The query goes out as written, so callers escape it themselves and can also send broken escapes.
RispostaGrezza cerca(const ProcessoServer& s, const Credenziali& chi, const std::string& query) {
    return s.chiedi("GET", "/v1/cerca" + query, "", chi.token);
}

// Prefixes and whole fingerprints travel as separate lists; an account is found only when its
// fingerprint is in one and the beginning of it in the other.
RispostaGrezza rubrica(const ProcessoServer& s, const Credenziali& chi, json::array prefissi, json::array impronte) {
    return s.chiedi("POST", "/v1/rubrica",
                    json::serialize(json::object{{"prefissi", std::move(prefissi)}, {"impronte", std::move(impronte)}}),
                    chi.token);
}

RispostaGrezza blocca(const ProcessoServer& s, const Credenziali& chi, const std::string& id, bool si) {
    return s.chiedi("POST", "/v1/blocchi", json::serialize(json::object{{"id", id}, {"blocca", si}}), chi.token);
}

// extra carries the optional fields, such as the group, epoch and commit mark. Recipients and data
// are set after it and replace fields of the same name.
RispostaGrezza manda(const ProcessoServer& s, const Credenziali& da, json::array a, const std::string& dati,
                     json::object extra = {}) {
    extra["a"] = std::move(a);
    extra["dati"] = dati;
    return s.chiedi("POST", "/v1/invia", json::serialize(extra), da.token);
}

// Reading does not empty the queue: later calls in a test return the earlier messages again, in
// front of the new ones. With attendi=0 an empty queue answers at once.
std::vector<std::string> coda(const ProcessoServer& s, const Credenziali& c) {
    std::vector<std::string> out;
    const json::value risposta = s.api(c.token).leggi("/v1/coda?attendi=0");
    for (const auto& m : risposta.at("messaggi").as_array()) out.emplace_back(m.at("dati").as_string());
    return out;
}

// Opens the running server's database file beside it, to check rows that no endpoint shows. The
// query must return one number and take one parameter, which it may use more than once by writing
// ?1.
std::int64_t righe(const ProcessoServer& s, const std::string& sql, const std::string& account) {
    server::Database db(s.dati().string());
    auto q = db.prepara(sql);
    q.lega(1, account).passo();
    return q.intero(0);
}

// Each one is random, so they are distinct and cost their full number in the budget tests.
json::array molte_impronte(std::size_t n) {
    json::array out;
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(esa(32));
    return out;
}

}  // namespace

TEST(ServerCerca, FindsAnAccountByNumberFingerprintOrNameInAnyCase) {
    ProcessoServer s(con_numeri);
    // Registered as "Anna.B" but expected back as "anna.b": the server answers with the lower-case
    // form, however the name was written.
    const Credenziali anna = registra_numero(s, "+393331234567", "Anna.B");
    // No user name, so the answer for this account has only the id and no "nomeUtente" field.
    const Credenziali bruno = registra_numero(s, "+393337654321");
    const Credenziali chi = s.crea_account();
    const std::string nessuno = R"({"errore":"Nessun account con questo nome o numero"})";
    const std::string di_anna = json::serialize(json::object{{"id", anna.account}, {"nomeUtente", "anna.b"}});
    struct Caso {
        std::string query;
        int stato;
        std::string risposta;
    };
    // Exactly one of hash and nome is allowed, with no other parameter. "%40anna%2Eb" decodes to
    // "@anna.b", and the leading @ does not prevent the match. Malformed input gets 400 while a
    // well-formed miss gets 404, so the upper-case fingerprint is refused even though its
    // lower-case form would find Anna.
    const std::vector<Caso> casi = {
        {"?hash=" + impronta_anna, 200, di_anna},
        {"?hash=" + impronta_bruno, 200, json::serialize(json::object{{"id", bruno.account}})},
        {"?nome=ANNA.B", 200, di_anna},
        {"?nome=%40anna%2Eb", 200, di_anna},
        {"?hash=" + std::string(64, '0'), 404, nessuno},
        {"?nome=anna.c", 404, nessuno},
        {"?hash=C0B8D63FB2CB4259D89746F2EE2FB41BCD98C5C064CAF07F7133212524A92D99", 400, R"({"errore":"Impronta non valida"})"},
        {"?hash=" + impronta_anna.substr(1), 400, R"({"errore":"Impronta non valida"})"},
        {"?nome=an", 400, R"({"errore":"Nome utente non valido"})"},
        {"?nome=anna%20b", 400, R"({"errore":"Nome utente non valido"})"},
        {"?nome=ann%C3%A0", 400, R"({"errore":"Nome utente non valido"})"},
        {"", 400, R"({"errore":"richiesta non valida: serve hash oppure nome"})"},
        {"?nome=anna.b&hash=" + impronta_anna, 400, R"({"errore":"richiesta non valida: serve hash oppure nome"})"},
        {"?nome=anna.b&x=1", 400, R"({"errore":"richiesta non valida: serve hash oppure nome"})"},
        {"?numero=%2B393331234567", 400, R"({"errore":"richiesta non valida: serve hash oppure nome"})"},
        {"?nome=%zz", 400, R"({"errore":"richiesta non valida: serve hash oppure nome"})"},
    };
    for (const auto& c : casi) {
        const auto r = cerca(s, chi, c.query);
        EXPECT_EQ(r.stato, c.stato) << c.query;
        // Both sides are parsed first, so the order of the fields does not matter.
        EXPECT_EQ(corpo(r), json::parse(c.risposta)) << c.query;
    }
    EXPECT_EQ(s.chiedi("GET", "/v1/cerca?nome=anna.b").stato, 401);

    // A changed number is found by its new fingerprint only.
    const std::string nuovo = "+41791234567";
    // The code has to be requested for the new number, since it proves control of that one, before
    // the change is asked for.
    const std::string codice = codice_sms(s, nuovo);
    s.api(anna.token).chiama("/v1/account/numero", json::object{{"numero", nuovo}, {"codice", codice}});
    // The old fingerprint must stop matching at once, while the new one leads to the same id and
    // name.
    EXPECT_EQ(cerca(s, chi, "?hash=" + impronta_anna).stato, 404);
    EXPECT_EQ(corpo(cerca(s, chi, "?hash=" + impronta_svizzera)), json::parse(di_anna));
}

TEST(ServerCerca, SearchesAreBudgetedPerAccount) {
    ProcessoServer s;
    const Credenziali a = s.crea_account(), b = s.crea_account();
    // Searches that find nobody count too. The clock stands still, so all sixty fall into the same
    // hour.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(cerca(s, a, "?nome=nessuno" + std::to_string(i)).stato, 404) << i;
    // The 61st search goes by fingerprint after sixty by name: both draw on one budget.
    const auto troppe = cerca(s, a, "?hash=" + impronta_anna);
    EXPECT_EQ(troppe.stato, 429);
    EXPECT_EQ(corpo(troppe).at("errore"), "Troppe ricerche: riprova più tardi.");
    // No time has passed since the first search, so the wait is the full hour, in seconds.
    EXPECT_EQ(corpo(troppe).at("riprova_tra"), 3600);
    // Accepting an invitation by name tells as much as a search: it is held too.
    EXPECT_EQ(s.chiedi("POST", "/v1/inviti/accetta", R"({"da":"@nessuno"})", a.token).stato, 429);
    // Another account is not affected.
    EXPECT_EQ(cerca(s, b, "?nome=nessuno").stato, 404);
    // After exactly one hour the budget is open again.
    s.imposta_ora(s.ora() + ora_ms);
    EXPECT_EQ(cerca(s, a, "?nome=nessuno").stato, 404);
}

TEST(ServerCerca, AnOlderDatabaseGetsTheFingerprintsOfItsNumbersAtStart) {
    ProcessoServer s;
    // The server must be stopped before its files are replaced. The "-wal" and "-shm" files go as
    // well, or SQLite could apply the old log to the new database.
    s.termina();
    for (const char* fine : {"", "-wal", "-shm"}) std::filesystem::remove(s.dati().string() + fine);
    {
        server::Database vecchio(s.dati().string(), 10);
        // The rows are written without a fingerprint, one with a number and one without, for the
        // server to complete when it starts. The inner scope closes this connection before that.
        vecchio.esegui(
            "INSERT INTO account (id, creato, numero, nome_utente) VALUES "
            "('00000000000000aa', 1, '+393331234567', 'vecchio'), ('00000000000000bb', 1, NULL, NULL)");
    }
    s.avvia();
    const Credenziali chi = s.crea_account();
    // Found by fingerprint although no registration computed one, so it was derived from the
    // stored number at start.
    EXPECT_EQ(corpo(cerca(s, chi, "?hash=" + impronta_anna)),
              json::parse(R"({"id":"00000000000000aa","nomeUtente":"vecchio"})"));
    // An account without a number has nothing to derive from, so its fingerprint stays NULL
    // instead of becoming the hash of an empty number.
    EXPECT_EQ(righe(s, "SELECT count(*) FROM account WHERE id = ? AND impronta IS NULL", "00000000000000bb"), 1);
}

TEST(ServerRubrica, AnswersOnlyWholeFingerprintsSentUnderASentPrefixNeverTheCaller) {
    ProcessoServer s(con_numeri);
    const Credenziali anna = registra_numero(s, "+393331234567", "anna");
    const Credenziali bruno = registra_numero(s, "+393337654321");
    const Credenziali io = registra_numero(s, "+393330000004");
    // This account exists and its whole fingerprint is asked for below, but no matching prefix is
    // sent: it must stay out because of the prefix, not because it is unknown.
    registra_numero(s, "+393330000005");
    // The first five hexadecimal digits, for example "c0b8d" for Anna.
    auto prefisso = [](const std::string& h) { return h.substr(0, 5); };
    // Duplicates are harmless; an unknown fingerprint and one under no sent prefix find nobody.
    auto chiesta = rubrica(s, io, {prefisso(impronta_anna), prefisso(impronta_bruno), prefisso(impronta_mia)},
                           {impronta_anna, impronta_bruno, impronta_bruno, impronta_mia,
                            prefisso(impronta_anna) + esa(32).substr(5), impronta_altra});
    ASSERT_EQ(chiesta.stato, 200) << chiesta.corpo;
    json::array attesi{json::object{{"h", impronta_anna}, {"id", anna.account}, {"nomeUtente", "anna"}},
                       json::object{{"h", impronta_bruno}, {"id", bruno.account}}};
    // The answer is sorted by fingerprint. Bruno's begins with 33e6 and Anna's with c0b8, so with
    // these numbers the two are swapped and Bruno comes first.
    if (impronta_bruno < impronta_anna) std::swap(attesi[0], attesi[1]);
    // The caller's own fingerprint was sent together with its prefix and is still absent, as is
    // the one that shares only Anna's first five digits.
    EXPECT_EQ(corpo(chiesta), (json::object{{"trovati", attesi}}));
    // Prefixes alone find nobody.
    EXPECT_EQ(corpo(rubrica(s, io, {prefisso(impronta_anna), prefisso(impronta_bruno)}, {})),
              json::parse(R"({"trovati":[]})"));

    struct Caso {
        std::string corpo;
        std::string errore;
    };
    const std::string a_caso = esa(32);
    const std::string troppo = "rubrica non valida: al massimo 1000 prefissi e 5000 impronte";
    // One above each limit. All entries are equal, so the limits count what was sent and not the
    // distinct values.
    json::array prefissi_troppi(1001, json::value("abcde")), impronte_troppe(5001, json::value(a_caso));
    // A prefix is a string of exactly five lower-case hexadecimal digits, and both lists must be
    // present as arrays. One fingerprint a digit short refuses the whole request, including the
    // valid one beside it.
    const std::vector<Caso> casi = {
        {R"({"prefissi":["abcd"],"impronte":[]})", "rubrica non valida"},
        {R"({"prefissi":["ABCDE"],"impronte":[]})", "rubrica non valida"},
        {R"({"prefissi":[12345],"impronte":[]})", "rubrica non valida"},
        {R"({"prefissi":[],"impronte":[")" + a_caso + R"(",")" + a_caso.substr(1) + R"("]})", "rubrica non valida"},
        {R"({"prefissi":[],"impronte":")" + a_caso + R"("})", "rubrica non valida"},
        {R"({"prefissi":[]})", "rubrica non valida"},
        {json::serialize(json::object{{"prefissi", prefissi_troppi}, {"impronte", json::array{}}}), troppo},
        {json::serialize(json::object{{"prefissi", json::array{}}, {"impronte", impronte_troppe}}), troppo},
    };
    for (const auto& c : casi) {
        const auto r = s.chiedi("POST", "/v1/rubrica", c.corpo, io.token);
        // Some of these bodies hold thousands of entries, so only their beginning goes into a
        // failure message.
        EXPECT_EQ(r.stato, 400) << c.corpo.substr(0, 80);
        EXPECT_EQ(corpo(r).at("errore"), c.errore.c_str()) << c.corpo.substr(0, 80);
    }
    EXPECT_EQ(s.chiedi("POST", "/v1/rubrica", R"({"prefissi":[],"impronte":[]})").stato, 401);
}

TEST(ServerRubrica, RequestsAndFingerprintsAreBudgetedPerAccount) {
    ProcessoServer s;
    const Credenziali a = s.crea_account(), b = s.crea_account();
    const std::string testo = "Troppe ricerche nella rubrica: riprova più tardi.";
    // 20,000 fingerprints a day, however they are split.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(rubrica(s, a, {"abcde"}, molte_impronte(5000)).stato, 200) << i;
    // Four requests of 5000 have used exactly 20000, so a single further fingerprint is too many.
    auto oltre = rubrica(s, a, {"abcde"}, molte_impronte(1));
    EXPECT_EQ(oltre.stato, 429);
    EXPECT_EQ(corpo(oltre).at("errore"), testo.c_str());
    s.imposta_ora(s.ora() + ora_ms);
    // An hour is not enough for the daily budget. The empty request that follows still passes,
    // because it costs no fingerprints and the hourly count of requests is not used up.
    EXPECT_EQ(rubrica(s, a, {"abcde"}, molte_impronte(1)).stato, 429);
    EXPECT_EQ(rubrica(s, a, {"abcde"}, {}).stato, 200);
    // 1 + 23 hours make the full day, after which a request of the largest size fits again.
    s.imposta_ora(s.ora() + 23 * ora_ms);
    EXPECT_EQ(rubrica(s, a, {"abcde"}, molte_impronte(5000)).stato, 200);

    // 20 requests an hour, however small.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(rubrica(s, b, {}, {}).stato, 200) << i;
    // The 21st request within the hour is refused although it asks for nothing.
    oltre = rubrica(s, b, {}, {});
    EXPECT_EQ(oltre.stato, 429);
    EXPECT_EQ(corpo(oltre).at("riprova_tra"), 3600);
    // The request budget returns after an hour, unlike the daily one for fingerprints.
    s.imposta_ora(s.ora() + ora_ms);
    EXPECT_EQ(rubrica(s, b, {}, {}).stato, 200);
}

TEST(ServerBlocchi, ABlockedSenderReachesNobodyButItsGroupCommitsStillGo) {
    ProcessoServer s;
    // Two devices of one account, to show that a block belongs to the account and not to the
    // device that set it.
    const Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account(),
                      c = s.crea_account();
    // Set from the second device; below, neither of the two receives anything from the blocked
    // sender.
    ASSERT_EQ(corpo(blocca(s, a2, c.account, true)), json::parse(R"({"ok":true})"));
    ASSERT_EQ(blocca(s, a, c.account, true).stato, 200);  // again: nothing changes

    // The sender is answered as usual and is not told.
    for (auto destinatari : {json::array{a.account, b.account}, json::array{a.account}}) {
        const auto r = manda(s, c, destinatari, "AQ==");
        EXPECT_EQ(r.stato, 200);
        // The same answer whether the message reached one of two recipients or nobody, so it gives
        // the sender no hint of the block.
        EXPECT_EQ(corpo(r), json::parse(R"({"accettato":true})"));
    }
    // One message only: the second round of the loop was addressed to the blocking account alone.
    EXPECT_EQ(coda(s, b), std::vector<std::string>{"AQ=="});
    EXPECT_TRUE(coda(s, a).empty());
    EXPECT_TRUE(coda(s, a2).empty());
    // The other way is not blocked.
    ASSERT_EQ(manda(s, a, {c.account}, "Ag==").stato, 200);
    EXPECT_EQ(coda(s, c), std::vector<std::string>{"Ag=="});

    const std::string gruppo = "00" + esa(16);
    // A commit passes the block because it moves the group to its next epoch: a member who missed
    // it could not follow the group any more. The ordinary group message after it is held back
    // like a direct one.
    ASSERT_EQ(manda(s, c, {a.account, b.account}, "Aw==", {{"gruppo", gruppo}, {"epoch", 0}, {"commit", true}}).stato,
              200);
    ASSERT_EQ(manda(s, c, {a.account, b.account}, "BA==", {{"gruppo", gruppo}}).stato, 200);  // not a commit
    EXPECT_EQ(coda(s, a), std::vector<std::string>{"Aw=="});
    // Bruno's place is taken here by an account that blocked nobody, so it gets all three, the
    // message from before the group included.
    EXPECT_EQ(coda(s, b), (std::vector<std::string>{"AQ==", "Aw==", "BA=="}));

    // Lifted from the first device although the second one set it. The messages held back
    // meanwhile, "AQ==" and "BA==", do not arrive afterwards: only what is sent from now on does.
    ASSERT_EQ(blocca(s, a, c.account, false).stato, 200);
    ASSERT_EQ(manda(s, c, {a.account}, "BQ==").stato, 200);
    EXPECT_EQ(coda(s, a), (std::vector<std::string>{"Aw==", "BQ=="}));
    EXPECT_EQ(coda(s, a2), (std::vector<std::string>{"Aw==", "BQ=="}));

    struct Caso {
        std::string corpo;
        int stato;
        std::string errore;
    };
    // A well-formed id that nobody has gets 404 and a malformed one 400. The "blocca" field must
    // be a boolean: a missing one is refused and not taken as false, which would lift a block by
    // mistake.
    const std::vector<Caso> casi = {
        {R"({"id":")" + a.account + R"(","blocca":true})", 400, "Non puoi bloccare te stesso"},
        {R"({"id":"0123456789abcdef","blocca":true})", 404, "Account sconosciuto"},
        {R"({"id":"0123456789ABCDEF","blocca":true})", 400, "account non valido"},
        {R"({"id":"../0123456789abc","blocca":true})", 400, "account non valido"},
        {R"({"blocca":true})", 400, "account non valido"},
        {R"({"id":")" + c.account + R"(","blocca":"si"})", 400, "blocca non valido"},
        {R"({"id":")" + c.account + R"("})", 400, "blocca non valido"},
    };
    for (const auto& k : casi) {
        const auto r = s.chiedi("POST", "/v1/blocchi", k.corpo, a.token);
        EXPECT_EQ(r.stato, k.stato) << k.corpo;
        EXPECT_EQ(corpo(r).at("errore"), k.errore.c_str()) << k.corpo;
    }
    EXPECT_EQ(s.chiedi("POST", "/v1/blocchi", R"({"id":")" + c.account + R"(","blocca":true})").stato, 401);
}

TEST(ServerSegnala, ReportsAreKeptForTheOperatorAndBudgeted) {
    ProcessoServer s;
    const Credenziali a = s.crea_account(), b = s.crea_account();
    auto segnala = [&](const std::string& corpo) { return s.chiedi("POST", "/v1/segnala", corpo, a.token); };
    // The field "altro" is not part of a message; the listing below must come back without it.
    const auto fatta = segnala(R"({"contatto":")" + b.account +
                               R"(","motivo":"spam","messaggi":[{"ts":1,"testo":"compra!","altro":7},{"ts":2,"testo":"è"}]})");
    ASSERT_EQ(fatta.stato, 200) << fatta.corpo;
    EXPECT_EQ(corpo(fatta), json::parse(R"({"ok":true})"));
    // The operator reads reports through the server program's command, while the server is
    // running.
    const auto elenco = s.comando({"segnalazioni"});
    ASSERT_EQ(elenco.uscita, 0) << elenco.errori;
    // Compared whole: the report has number 1, its messages keep their order, and the time is that
    // of the test clock.
    EXPECT_EQ(json::parse(elenco.uscita_standard),
              (json::object{{"n", 1},
                            {"account", a.account},
                            {"contatto", b.account},
                            {"motivo", "spam"},
                            {"messaggi", json::parse(R"([{"ts":1,"testo":"compra!"},{"ts":2,"testo":"è"}])")},
                            {"creato", s.ora()}}));

    const std::string contatto = R"({"contatto":")" + b.account + R"(",)";
    // Makes n equal messages, to reach a count or a length limit without writing them out.
    auto messaggi = [](std::size_t n, const std::string& testo) {
        return json::serialize(json::array(n, json::object{{"ts", 5}, {"testo", testo}}));
    };
    // Five hundred letters of two bytes each, so 1000 bytes in UTF-8. The reason is accepted at
    // this length and refused with one letter more, so the limit counts characters and not bytes.
    std::string lunghi;
    for (int i = 0; i < 500; ++i) lunghi += "è";
    // The first row has everything at its largest: 500 characters of reason and 20 messages of
    // 4096. Each row after it breaks one rule, such as 21 messages, 4097 characters, a negative or
    // textual time, or a missing field.
    const std::vector<std::pair<std::string, int>> casi = {
        {contatto + R"("motivo":")" + lunghi + R"(","messaggi":)" + messaggi(20, std::string(4096, 'x')) + "}", 200},
        {contatto + R"("motivo":")" + lunghi + R"(x","messaggi":[]})", 400},
        {contatto + R"("motivo":"","messaggi":)" + messaggi(21, "x") + "}", 400},
        {contatto + R"("motivo":"","messaggi":)" + messaggi(1, std::string(4097, 'x')) + "}", 400},
        {contatto + R"("motivo":"","messaggi":[{"ts":-1,"testo":"x"}]})", 400},
        {contatto + R"("motivo":"","messaggi":[{"ts":"1","testo":"x"}]})", 400},
        {contatto + R"("motivo":"","messaggi":[{"ts":1}]})", 400},
        {contatto + R"("motivo":"","messaggi":["x"]})", 400},
        {contatto + R"("motivo":""})", 400},
        {contatto + R"("messaggi":[]})", 400},
        {R"({"contatto":"b","motivo":"","messaggi":[]})", 400},
    };
    for (const auto& [testo, stato] : casi) EXPECT_EQ(segnala(testo).stato, stato) << testo.substr(0, 120);

    // 30 a day: two are made.
    const std::string breve = contatto + R"("motivo":"","messaggi":[]})";
    // Starts at 2 for the reports already accepted, the first one and the largest one. The refused
    // rows of the table did not count, or this loop would fail before reaching 30.
    for (int i = 2; i < 30; ++i) ASSERT_EQ(segnala(breve).stato, 200) << i;
    const auto oltre = segnala(breve);
    EXPECT_EQ(oltre.stato, 429);
    EXPECT_EQ(corpo(oltre).at("errore"), "Troppe segnalazioni: riprova più tardi.");
    s.imposta_ora(s.ora() + 24 * ora_ms);
    EXPECT_EQ(segnala(breve).stato, 200);
    // Thirty from the first day and one from the next; neither the malformed reports nor the one
    // over the budget left a row.
    EXPECT_EQ(righe(s, "SELECT count(*) FROM segnalazione WHERE account = ?", a.account), 31);
}

TEST(ServerPush, EachDeviceKeepsItsLatestTokenWhileItIsLinked) {
    ProcessoServer s;
    const Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account);
    auto registra = [&](const Credenziali& chi, const std::string& corpo) {
        return s.chiedi("POST", "/v1/push", corpo, chi.token);
    };
    ASSERT_EQ(corpo(registra(a, R"({"piattaforma":"android","token":"primo"})")), json::parse(R"({"ok":true})"));
    // The same device registers again: the new token replaces the first one, and the platform
    // changes with it.
    ASSERT_EQ(registra(a, R"({"piattaforma":"ios","token":"secondo"})").stato, 200);
    // 4096 characters are still accepted; the list of refusals below has one of 4097.
    ASSERT_EQ(registra(a2, R"({"piattaforma":"desktop","token":")" + std::string(4096, 't') + R"("})").stato, 200);
    // Each entry is device, platform and token length, so "- ios 7" is the principal device with
    // the seven letters of "secondo". In this order "-" comes before the hexadecimal ids.
    auto tokens = [&] {
        std::vector<std::string> out;
        server::Database db(s.dati().string());
        auto q = db.prepara("SELECT dispositivo || ' ' || piattaforma || ' ' || length(token) FROM push ORDER BY 1");
        while (q.passo()) out.push_back(q.testo(0));
        return out;
    };
    EXPECT_EQ(tokens(), (std::vector<std::string>{"- ios 7", a2.dispositivo + " desktop 4096"}));

    for (const std::string& corpo : std::vector<std::string>{
             R"({"piattaforma":"symbian","token":"x"})", R"({"piattaforma":"web","token":""})",
             R"({"piattaforma":"web","token":7})", R"({"token":"x"})",
             R"({"piattaforma":"web","token":")" + std::string(4097, 't') + R"("})"})
        EXPECT_EQ(registra(a, corpo).stato, 400) << corpo.substr(0, 60);
    // Unlinking the device takes its push token along and leaves that of the other device alone.
    ASSERT_EQ(s.chiedi("DELETE", "/v1/dispositivi/" + a2.dispositivo, "", a.token).stato, 200);
    EXPECT_EQ(tokens(), std::vector<std::string>{"- ios 7"});
}

TEST(ServerContatti, ADeletedAccountTakesItsContactRowsAlong) {
    ProcessoServer s;
    const Credenziali a = s.crea_account(), b = s.crea_account();
    ASSERT_EQ(blocca(s, a, b.account, true).stato, 200);
    // Blocked in both directions, so that the deleted account stands in both columns of the block
    // table; clearing only the blocks it set would leave this one.
    ASSERT_EQ(blocca(s, b, a.account, true).stato, 200);
    // Each reports the other: one report must go with its author, the other must outlive the
    // account it is about.
    for (const auto& [chi, di] : {std::pair{a, b}, std::pair{b, a}})
        ASSERT_EQ(s.chiedi("POST", "/v1/segnala", R"({"contatto":")" + di.account + R"(","motivo":"","messaggi":[]})",
                           chi.token)
                      .stato,
                  200);
    ASSERT_EQ(s.chiedi("POST", "/v1/push", R"({"piattaforma":"web","token":"x"})", a.token).stato, 200);
    ASSERT_EQ(s.chiedi("POST", "/v1/inviti/accetta", R"({"da":")" + b.account + R"("})", a.token).stato, 200);
    const std::string codice(corpo(s.chiedi("POST", "/v1/drive/codice", "{}", a.token)).at("codice").as_string());
    // Redeeming the code creates the drive link. The social code requested next is left
    // unredeemed, so a pending code is there too when the account is deleted.
    ASSERT_EQ(s.comando({"riscatta-codice", "drive", codice}).uscita, 0);
    ASSERT_EQ(s.chiedi("POST", "/v1/social/codice", "{}", a.token).stato, 200);

    ASSERT_EQ(s.chiedi("POST", "/v1/account/elimina", "{}", a.token).stato, 200);
    // The first query names ?1 twice because righe() binds a single value; two plain question
    // marks would leave the second one unbound.
    for (const char* sql : {"SELECT count(*) FROM blocco WHERE account = ?1 OR bloccato = ?1",
                            "SELECT count(*) FROM segnalazione WHERE account = ?", "SELECT count(*) FROM push WHERE account = ?",
                            "SELECT count(*) FROM invito_accettato WHERE account = ?",
                            "SELECT count(*) FROM codice_servizio WHERE account = ?",
                            "SELECT count(*) FROM drive_collegato WHERE account = ?"})
        EXPECT_EQ(righe(s, sql, a.account), 0) << sql;
    // What B reported about it stays for the operator.
    EXPECT_EQ(righe(s, "SELECT count(*) FROM segnalazione WHERE contatto = ?", a.account), 1);
}
