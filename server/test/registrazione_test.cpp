// Registration by phone number against the real server: challenge, proof of work, SMS
// code (read from the development sender's file), PIN, user name, number change, deletion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <boost/json.hpp>
#include <fstream>

#include "cripto/hash.h"
#include "database.h"
#include "processo_server.h"

namespace json = boost::json;

namespace {

// Registers accounts by phone number on a real server and checks what each step accepts, refuses
// and leaves behind. The usual path is a challenge, a nonce that solves it, a code picked out of
// the SMS file, and a confirmation that returns an account id and a token. Calls through the api
// helpers throw when refused, and rifiuto turns that into a status and text; the rate tests use
// raw answers to read the wait as well. Time stands still unless a test moves it, and expiries and
// locks are tested on their exact limits.
constexpr std::int64_t inizio_ms = 1'800'000'000'000;
// 6 bits need about 64 hashes on average, which keeps a registration quick.
const OpzioniServer con_sms{.bit_prova = 6, .file_sms = true};

// The smallest nonce whose SHA-256 over "sfida:n" starts with `bit` zero bits.
std::string prova_di_lavoro(const std::string& sfida, int bit, bool giusta = true) {
    // Has no upper bound; it ends because a matching nonce turns up sooner or later.
    for (std::uint64_t n = 0;; ++n) {
        auto h = cripto::sha256(cripto::as_bytes(sfida + ":" + std::to_string(n)));
        // Each zero byte adds 8 and the first other byte adds its own leading zeros before the
        // loop stops: 00 1F gives 8 + 3 = 11.
        int zeri = 0;
        for (auto b : h) {
            zeri += std::countl_zero(b);
            if (b != 0) break;
        }
        // With giusta false this returns the first nonce that does not solve the challenge, for
        // testing the refusal.
        if ((zeri >= bit) == giusta) return std::to_string(n);
    }
}

// Fetches a new challenge on each call; a code request that succeeds uses its challenge up.
json::object sfida(const ProcessoServer& s) { return s.api().leggi("/v1/verifica/sfida").as_object(); }

json::value invia(const ProcessoServer& s, const std::string& numero, const std::string& sfida, const std::string& prova) {
    return s.api().chiama("/v1/verifica/invia",
                          json::object{{"numero", numero}, {"sfida", sfida}, {"prova", prova}, {"attestazione", nullptr}});
}

// Takes the difficulty from the answer, so it works whatever bit_prova the server was started
// with.
void richiedi_codice(const ProcessoServer& s, const std::string& numero) {
    auto sf = sfida(s);
    std::string testo(sf.at("sfida").as_string());
    invia(s, numero, testo, prova_di_lavoro(testo, static_cast<int>(sf.at("bit").as_int64())));
}

// Codes are appended as "number code" pairs, so the last match is the newest; the result is empty
// when there is none.
std::string ultimo_codice(const ProcessoServer& s, const std::string& numero) {
    std::ifstream in(s.file_sms());
    std::string n, c, codice;
    while (in >> n >> c)
        if (n == numero) codice = c;
    return codice;
}

// Keeps a missing value apart from an empty one: nullptr becomes JSON null, "" stays an empty
// string.
json::value nullo_o(const char* testo) { return testo ? json::value(testo) : json::value(nullptr); }

// Throws when refused, so tests that expect a refusal call it inside rifiuto.
json::object conferma(const ProcessoServer& s, const std::string& numero, const std::string& codice,
                      const char* pin = nullptr, const char* nome = nullptr) {
    return s.api()
        .chiama("/v1/verifica/conferma", json::object{{"numero", numero},
                                                       {"codice", codice},
                                                       {"pin", nullo_o(pin)},
                                                       {"nomeUtente", nullo_o(nome)}})
        .as_object();
}

// Goes through the whole registration with a new challenge and a new code, so it can be repeated
// for the same number.
json::object registra(const ProcessoServer& s, const std::string& numero, const char* pin = nullptr,
                      const char* nome = nullptr) {
    richiedi_codice(s, numero);
    return conferma(s, numero, ultimo_codice(s, numero), pin, nome);
}

std::string str(const json::object& o, const char* k) { return std::string(o.at(k).as_string()); }

// 0 while the token is accepted, otherwise the status of the refusal, such as 401 once it has
// ended.
int stato_io(const ProcessoServer& s, const std::string& token) {
    return rifiuto([&] { s.api(token).leggi("/v1/io"); }).first;
}

}  // namespace

TEST(ServerRegistrazione, NewAccountThenRegisteringAgainKeepsTheIdAndEndsTheOldToken) {
    ProcessoServer s(con_sms);
    auto sf = sfida(s);
    EXPECT_EQ(sf.at("bit").as_int64(), 6);
    EXPECT_EQ(sf.at("attestazione"), "spenta");

    richiedi_codice(s, "+393331234567");
    struct stat st{};
    ASSERT_EQ(stat(s.file_sms().c_str(), &st), 0);
    // The file holds live codes, so only its owner may read or write it; the mask drops the file
    // type from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    std::string codice = ultimo_codice(s, "+393331234567");
    EXPECT_EQ(codice.size(), 6u);
    EXPECT_EQ(codice.find_first_not_of("0123456789"), std::string::npos);

    auto primo = conferma(s, "+393331234567", codice, nullptr, "anna.b_1");
    EXPECT_EQ(primo.at("nuovo"), true);
    EXPECT_EQ(primo.at("nomeUtente"), "anna.b_1");
    std::string id = str(primo, "id");
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Asks with the new token, to show that it belongs to the account just created and to its
    // first device.
    auto io = s.api(str(primo, "token")).leggi("/v1/io").as_object();
    EXPECT_EQ(str(io, "id"), id);
    EXPECT_EQ(str(io, "dispositivo"), "-");
    // The code is used up.
    EXPECT_EQ(rifiuto([&] { conferma(s, "+393331234567", codice); }).first, 400);

    // The same number leads back to the same account with a new token, and the token from the
    // first registration stops working.
    auto secondo = registra(s, "+393331234567");
    EXPECT_EQ(str(secondo, "id"), id);
    EXPECT_EQ(secondo.at("nuovo"), false);
    EXPECT_EQ(secondo.at("nomeUtente"), "anna.b_1");  // kept when none is given
    EXPECT_EQ(stato_io(s, str(primo, "token")), 401);
    EXPECT_EQ(stato_io(s, str(secondo, "token")), 0);

    auto altro = registra(s, "+41791234567");
    EXPECT_NE(str(altro, "id"), id);
    EXPECT_EQ(altro.at("nomeUtente"), nullptr);
}

TEST(ServerRegistrazione, PinGuardsTheAccountAndAWrongOneCostsAnAttempt) {
    ProcessoServer s(con_sms);
    const std::string numero = "+393331234567";
    std::string id = str(registra(s, numero, "246810"), "id");

    richiedi_codice(s, numero);
    std::string codice = ultimo_codice(s, numero);
    // A wrong, a missing and an empty PIN get the same answer. These three failures stay below the
    // limit of five, so the code still works with the right PIN afterwards.
    for (const char* pin : {"135790", static_cast<const char*>(nullptr), ""}) {
        auto e = rifiuto([&] { conferma(s, numero, codice, pin); });
        EXPECT_EQ(e, (std::pair<int, std::string>{403, "PIN errato"})) << (pin ? pin : "null");
    }
    auto giusto = conferma(s, numero, codice, "246810");
    EXPECT_EQ(str(giusto, "id"), id);
    EXPECT_EQ(giusto.at("nuovo"), false);

    // Five wrong PINs spend the code and lock the number: then even the right PIN is refused.
    richiedi_codice(s, numero);
    codice = ultimo_codice(s, numero);
    // All five answer 403, so the three failures from before no longer count: the successful
    // confirmation cleared them.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rifiuto([&] { conferma(s, numero, codice, "000000"); }).first, 403);
    EXPECT_EQ(rifiuto([&] { conferma(s, numero, codice, "246810"); }).first, 429);
    // A PIN shorter than six is not taken when one is set.
    richiedi_codice(s, "+393330000009");
    EXPECT_EQ(rifiuto([&] { conferma(s, "+393330000009", ultimo_codice(s, "+393330000009"), "12345"); }),
              (std::pair<int, std::string>{400, "Il PIN deve avere almeno 6 cifre."}));
}

TEST(ServerRegistrazione, UserNamesAreUniqueAndChecked) {
    ProcessoServer s(con_sms);
    registra(s, "+393331234567", nullptr, "mario");
    // This one code has to last through all the refusals below.
    richiedi_codice(s, "+393337654321");
    std::string codice = ultimo_codice(s, "+393337654321");
    // A name is the same in any case.
    for (const char* nome : {"mario", "MaRiO"})
        EXPECT_EQ(rifiuto([&] { conferma(s, "+393337654321", codice, nullptr, nome); }),
                  (std::pair<int, std::string>{409, "Nome utente già in uso"}))
            << nome;
    // Too short, a space, a forbidden sign, an accented letter, and 26 + 7 = 33 characters. With
    // the two names already taken that makes seven refusals, more than the five failures that
    // would spend a code.
    for (const char* nome : {"ma", "ma rio", "mario!", "mariò", "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_EQ(rifiuto([&] { conferma(s, "+393337654321", codice, nullptr, nome); }).first, 400) << nome;
    // Refusals of the name cost no attempt: the code still works. Names are kept in lower case.
    EXPECT_EQ(conferma(s, "+393337654321", codice, nullptr, "Mario.Rossi").at("nomeUtente"), "mario.rossi");
}

TEST(ServerRegistrazione, ChallengeMustBeSignedFreshUnusedAndSolved) {
    // 8 bits instead of 6 make it less likely that a wrong proof passes by chance.
    ProcessoServer s({.bit_prova = 8, .file_sms = true});
    const std::string numero = "+393331234567";
    auto nuova = [&] { return std::string(sfida(s).at("sfida").as_string()); };

    std::string usata = nuova();
    // This request succeeds, which is what spends the challenge for the first case.
    invia(s, numero, usata, prova_di_lavoro(usata, 8));
    std::string falsa = nuova();
    // Changes the last character to one that surely differs. The proof is then worked out for the
    // altered text, so the challenge itself is what gets refused.
    falsa.back() = falsa.back() == 'A' ? 'B' : 'A';
    std::string senza_prova = nuova();
    // Issued now, at the starting time, and left alone until the clock has moved past its life.
    std::string scaduta = nuova();

    struct Caso {
        std::string nome, numero, sfida, prova, errore;
    };
    // The rows with bad numbers carry a valid proof, so the number alone can be the reason: a
    // first digit of 0, six digits, no plus sign, 16 digits. Most rows share one challenge on
    // purpose, so that the request after the loop can show it is still unused.
    const std::vector<Caso> casi = {
        {"reused", numero, usata, prova_di_lavoro(usata, 8), "Questa verifica è già stata usata: chiedine una nuova."},
        {"forged", numero, falsa, prova_di_lavoro(falsa, 8), "Verifica non valida: chiedine una nuova."},
        {"not a challenge", numero, "abc", "0", "Verifica non valida: chiedine una nuova."},
        {"too few zero bits", numero, senza_prova, prova_di_lavoro(senza_prova, 8, false), "Prova di lavoro non valida."},
        {"leading zero", numero, senza_prova, "0" + prova_di_lavoro(senza_prova, 8), "Prova di lavoro non valida."},
        {"not decimal", numero, senza_prova, "-1", "Prova di lavoro non valida."},
        {"bad number", "+0331234567", senza_prova, prova_di_lavoro(senza_prova, 8), "Numero non valido"},
        {"short number", "+123456", senza_prova, prova_di_lavoro(senza_prova, 8), "Numero non valido"},
        {"no plus", "393331234567", senza_prova, prova_di_lavoro(senza_prova, 8), "Numero non valido"},
        {"long number", "+1234567890123456", senza_prova, prova_di_lavoro(senza_prova, 8), "Numero non valido"},
    };
    for (const auto& c : casi)
        EXPECT_EQ(rifiuto([&] { invia(s, c.numero, c.sfida, c.prova); }), (std::pair<int, std::string>{400, c.errore}))
            << c.nome;
    // The refusals above did not use the challenge up.
    EXPECT_EQ(invia(s, numero, senza_prova, prova_di_lavoro(senza_prova, 8)), json::parse(R"({"ok":true})"));

    // Exactly five minutes after the challenge was issued it no longer counts, even with a correct
    // proof.
    s.imposta_ora(inizio_ms + 5 * 60 * 1000);
    EXPECT_EQ(rifiuto([&] { invia(s, numero, scaduta, prova_di_lavoro(scaduta, 8)); }),
              (std::pair<int, std::string>{400, "La verifica è scaduta: chiedine una nuova."}));
}

TEST(ServerRegistrazione, WrongCodesAreCountedAndCodesExpire) {
    ProcessoServer s(con_sms);
    const std::string numero = "+393331234567";
    richiedi_codice(s, numero);
    std::string codice = ultimo_codice(s, numero);
    // Picks another value if the real code happens to be 000000, so the guess is certain to be
    // wrong.
    std::string sbagliato = codice == "000000" ? "000001" : "000000";
    // Four wrong guesses get the plain answer; the fifth, below, reports that the code is spent.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rifiuto([&] { conferma(s, numero, sbagliato); }), (std::pair<int, std::string>{400, "Codice errato"}));
    // This text speaks of the code. The next attempt meets the lock on the number, which has a
    // text of its own and refuses even the right code.
    const std::pair<int, std::string> troppi{429, "Troppi tentativi sbagliati: chiedi un nuovo codice."};
    EXPECT_EQ(rifiuto([&] { conferma(s, numero, sbagliato); }), troppi);
    // The fifth failure also locked the number for 15 minutes.
    EXPECT_EQ(rifiuto([&] { conferma(s, numero, codice); }),
              (std::pair<int, std::string>{429, "Troppi tentativi sbagliati per questo numero: riprova più tardi."}));

    // Then a new code replaces the spent one, and lives ten minutes.
    s.imposta_ora(inizio_ms + 15 * 60 * 1000);
    richiedi_codice(s, numero);
    codice = ultimo_codice(s, numero);
    // 15 + 10 = 25 minutes from the start, exactly ten after the new code was sent, and it has
    // already expired.
    s.imposta_ora(inizio_ms + 25 * 60 * 1000);
    EXPECT_EQ(rifiuto([&] { conferma(s, numero, codice); }),
              (std::pair<int, std::string>{400, "Codice scaduto o mai richiesto: chiedine uno nuovo."}));
    EXPECT_EQ(rifiuto([&] { conferma(s, "+393337654321", codice); }).first, 400);  // never asked
}

TEST(ServerRegistrazione, WithoutASenderNoCodeIsPromised) {
    // With 0 bits any nonce solves the challenge, so "0" will do, and the missing SMS sender is
    // the only reason left to refuse.
    ProcessoServer s({.bit_prova = 0});
    std::string testo(sfida(s).at("sfida").as_string());
    EXPECT_EQ(rifiuto([&] { invia(s, "+393331234567", testo, "0"); }),
              (std::pair<int, std::string>{503, "Invio degli SMS non configurato su questo server."}));
}

TEST(ServerAccount, NumberChangeNeedsTheNewNumbersCodeAndAFreeNumber) {
    ProcessoServer s(con_sms);
    auto a = registra(s, "+393331111111");
    auto b = registra(s, "+393332222222");
    // A second device on a's account, without the rights of the phone that registered it.
    Credenziali collegato = s.crea_dispositivo(str(a, "id"));
    // Gives the status and text of the refusal, or 0 when the number was changed.
    auto cambia = [&](const std::string& token, const std::string& numero, const std::string& codice) {
        return rifiuto([&] {
            s.api(token).chiama("/v1/account/numero", json::object{{"numero", numero}, {"codice", codice}});
        });
    };

    richiedi_codice(s, "+393333333333");
    std::string codice = ultimo_codice(s, "+393333333333");
    // The code is right and the device is what is refused; the main phone uses the same code
    // successfully further down.
    EXPECT_EQ(cambia(collegato.token, "+393333333333", codice),
              (std::pair<int, std::string>{403, "Solo il telefono principale può farlo."}));
    // One wrong guess, chosen to differ from the real code, leaves that code usable.
    EXPECT_EQ(cambia(str(a, "token"), "+393333333333", codice == "111111" ? "222222" : "111111").first, 400);
    EXPECT_EQ(cambia(str(a, "token"), "+393331111111", codice).first, 400);  // a code of another number
    richiedi_codice(s, "+393332222222");
    // The code for b's number is right, so the 409 comes from the number being taken.
    EXPECT_EQ(cambia(str(a, "token"), "+393332222222", ultimo_codice(s, "+393332222222")).first, 409);
    EXPECT_EQ(cambia(str(a, "token"), "+393333333333", codice).first, 0);

    // Registering the new number leads to a's account, so the number moved and the id stayed.
    auto di_nuovo = registra(s, "+393333333333");
    EXPECT_EQ(str(di_nuovo, "id"), str(a, "id"));
    // The freed number opens a third account, neither a's nor b's.
    auto vecchio = registra(s, "+393331111111");  // the old number is free again
    EXPECT_EQ(vecchio.at("nuovo"), true);
    EXPECT_NE(str(vecchio, "id"), str(a, "id"));
    EXPECT_NE(str(vecchio, "id"), str(b, "id"));
}

TEST(ServerAccount, DeletionNeedsThePinAndEndsEveryDevice) {
    ProcessoServer s(con_sms);
    auto a = registra(s, "+393331111111", "246810", "luca");
    Credenziali collegato = s.crea_dispositivo(str(a, "id"));
    // The pin is sent in every case, as null when it is missing, so null can be seen to be refused
    // like a wrong one.
    auto elimina = [&](const std::string& token, const char* pin) {
        return rifiuto([&] { s.api(token).chiama("/v1/account/elimina", json::object{{"pin", nullo_o(pin)}}); });
    };
    // The right PIN does not help a linked device.
    EXPECT_EQ(elimina(collegato.token, "246810"), (std::pair<int, std::string>{403, "Solo il telefono principale può farlo."}));
    EXPECT_EQ(elimina(str(a, "token"), "111111"), (std::pair<int, std::string>{403, "PIN errato"}));
    EXPECT_EQ(elimina(str(a, "token"), nullptr), (std::pair<int, std::string>{403, "PIN errato"}));
    // Leaves a package on the server before the deletion, so the 404 below shows that the account
    // is gone and not just out of packages.
    s.api(collegato.token).chiama("/v1/keypackages", json::object{{"lista", json::array{"AQID"}}});
    EXPECT_EQ(elimina(str(a, "token"), "246810").first, 0);

    // Both the main phone's token and the linked device's must end together.
    EXPECT_EQ(stato_io(s, str(a, "token")), 401);
    EXPECT_EQ(stato_io(s, collegato.token), 401);
    // b also serves as the one who asks for the deleted account's packages just below.
    auto b = registra(s, "+393332222222", nullptr, "luca");  // the name is free again
    EXPECT_EQ(rifiuto([&] { s.api(str(b, "token")).leggi("/v1/keypackages/" + str(a, "id") + "?tutti=1"); }),
              (std::pair<int, std::string>{404, "Account sconosciuto"}));
    // Registers without a PIN although the deleted account had one, so nothing of that account may
    // still be tied to the number.
    auto di_nuovo = registra(s, "+393331111111");  // no PIN asked: a new account
    EXPECT_EQ(di_nuovo.at("nuovo"), true);
    EXPECT_NE(str(di_nuovo, "id"), str(a, "id"));
}

TEST(ServerRegistrazione, TheSecretLivesOutsideTheDatabaseAndNothingIsWorldReadable) {
    ProcessoServer s(con_sms);
    richiedi_codice(s, "+393331234568");
    // The secret sits next to the database, in a file of its own.
    const auto file_segreto = s.dati().string() + ".segreto";
    auto modo = [](const std::string& file) {
        struct stat st{};
        // Expectations in a lambda that returns a value cannot be fatal, because a failing ASSERT
        // returns without one.
        EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
        return st.st_mode & 0777;
    };
    EXPECT_EQ(modo(s.dati().string()), 0600u);
    EXPECT_EQ(modo(file_segreto), 0600u);
    std::string segreto;
    std::getline(std::ifstream(file_segreto), segreto);
    EXPECT_EQ(segreto.size(), 64u);
    {
        // The inner block closes this connection before the server is stopped and started again.
        server::Database db(s.dati().string());
        // The table exists but must be empty, since the secret belongs in the file.
        auto q = db.prepara("SELECT COUNT(*) FROM segreto");
        // Must hold before the count is read, as passo is what steps to the row.
        ASSERT_TRUE(q.passo());
        EXPECT_EQ(q.intero(0), 0);
    }
    // A code sent before a restart still checks after it: the same secret is read back.
    const std::string codice = ultimo_codice(s, "+393331234568");
    // Also checks that the server leaves with status 0 on SIGTERM.
    EXPECT_EQ(s.termina(), 0);
    s.avvia();
    std::string dopo;
    std::getline(std::ifstream(file_segreto), dopo);
    // A restart must read the file and not write a new secret, or the code sent earlier would stop
    // matching.
    EXPECT_EQ(dopo, segreto);
    EXPECT_EQ(conferma(s, "+393331234568", codice, nullptr, nullptr).at("nuovo"), true);
}

namespace {

// A request for a code, as sent, and its raw answer.
RispostaGrezza chiedi_codice(const ProcessoServer& s, const std::string& numero) {
    // Takes a new challenge each time, because a used one would be refused with 400 and hide the
    // limits tested here.
    auto sf = sfida(s);
    std::string testo(sf.at("sfida").as_string());
    return s.chiedi("POST", "/v1/verifica/invia",
                    json::serialize(json::object{{"numero", numero},
                                                 {"sfida", testo},
                                                 {"prova", prova_di_lavoro(testo, static_cast<int>(sf.at("bit").as_int64()))},
                                                 {"attestazione", nullptr}}));
}

// Confirms like conferma, but returns the raw answer, so that the status and the wait of a refusal
// can both be read.
RispostaGrezza indovina(const ProcessoServer& s, const std::string& numero, const std::string& codice,
                        const char* pin = nullptr) {
    return s.chiedi("POST", "/v1/verifica/conferma",
                    json::serialize(json::object{
                        {"numero", numero}, {"codice", codice}, {"pin", nullo_o(pin)}, {"nomeUtente", nullptr}}));
}

// The wait is given in seconds, while the server's clock is set in milliseconds.
std::int64_t riprova_tra(const RispostaGrezza& r) { return json::parse(r.corpo).at("riprova_tra").as_int64(); }

}  // namespace

TEST(ServerLimiti, GuessingAcrossNewCodesLocksTheNumberLongerEachTime) {
    ProcessoServer s(con_sms);
    const std::string numero = "+393331234567";
    std::int64_t ora = inizio_ms;
    // Each round: a new code, five wrong guesses; the lock doubles from 15 minutes.
    for (std::int64_t blocco_s : {15 * 60, 30 * 60}) {
        // In the second round this also shows that the first lock ended exactly when announced.
        ASSERT_EQ(chiedi_codice(s, numero).stato, 200);
        const std::string codice = ultimo_codice(s, numero);
        const std::string sbagliato = codice == "000000" ? "000001" : "000000";
        // Only checks that the guess fails: the first four and the fifth, which spends the code,
        // answer with different statuses.
        for (int i = 0; i < 5; ++i) EXPECT_NE(indovina(s, numero, sbagliato).stato, 200);
        // Even the right code is refused now. The clock has not moved, so the full 900 s, then
        // 1800 s, are still to wait.
        auto bloccata = indovina(s, numero, codice);
        EXPECT_EQ(bloccata.stato, 429);
        EXPECT_EQ(riprova_tra(bloccata), blocco_s);
        // Asking for a new code is no way around the lock: the answer and the wait are the same.
        auto nessun_codice = chiedi_codice(s, numero);
        EXPECT_EQ(nessun_codice.stato, 429);
        EXPECT_EQ(riprova_tra(nessun_codice), blocco_s);
        ora += blocco_s * 1000;
        s.imposta_ora(ora);
    }
    // A right guess clears the count.
    ASSERT_EQ(chiedi_codice(s, numero).stato, 200);
    // This is the third code within an hour, after those at 0 and 15 minutes, now at 45; a number
    // is allowed three.
    EXPECT_EQ(indovina(s, numero, ultimo_codice(s, numero)).stato, 200);
}

TEST(ServerLimiti, WrongPinsCountAcrossCodes) {
    ProcessoServer s(con_sms);
    const std::string numero = "+393331234567";
    // Uses the first of the three codes the number may ask for in an hour; the two requests below
    // use the others.
    registra(s, numero, "246810");
    ASSERT_EQ(chiedi_codice(s, numero).stato, 200);
    std::string codice = ultimo_codice(s, numero);
    // One short of the five failures that lock the number.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(indovina(s, numero, codice, "000000").stato, 403);
    // A new code brings new attempts for the code, not for the number.
    ASSERT_EQ(chiedi_codice(s, numero).stato, 200);
    codice = ultimo_codice(s, numero);
    // 4 + 1 = 5 failures for the number, although only the first with this code; the right PIN
    // then meets the lock.
    EXPECT_EQ(indovina(s, numero, codice, "000000").stato, 403);
    EXPECT_EQ(indovina(s, numero, codice, "246810").stato, 429);
}

TEST(ServerLimiti, CodesPerNumberAndPerHourAreBudgeted) {
    ProcessoServer s(con_sms);
    const std::string numero = "+393331234567";
    // The codes are only requested, never confirmed: it is the requests that are counted.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(chiedi_codice(s, numero).stato, 200);
    auto oltre = chiedi_codice(s, numero);
    EXPECT_EQ(oltre.stato, 429);
    EXPECT_EQ(json::parse(oltre.corpo).at("errore"), "Troppi codici richiesti: riprova più tardi.");
    // All three requests were made at the same clock time, so the whole hour is still to wait.
    EXPECT_EQ(riprova_tra(oltre), 3600);
    EXPECT_EQ(chiedi_codice(s, "+393337654321").stato, 200);  // another number is not held up
    // At exactly one hour the number may ask again.
    s.imposta_ora(inizio_ms + 3600 * 1000);
    EXPECT_EQ(chiedi_codice(s, numero).stato, 200);
}
