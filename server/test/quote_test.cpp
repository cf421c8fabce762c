// Queue quotas and request rates against the real server.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "processo_server.h"

namespace json = boost::json;

namespace {

// Fills queues and repeats requests until the server refuses them, with limits set low on its
// command line, and checks that the refusal falls on the right sender, recipient or requester and
// on nobody else. Sends return the raw answer, because the 507 and 429 statuses and the wait in
// the body are what is tested. The server's clock moves only when a test moves it, so a burst
// takes no time and the waits come out as exact numbers.
RispostaGrezza manda(const ProcessoServer& s, const Credenziali& da, json::array a, const std::string& dati) {
    return s.chiedi("POST", "/v1/invia", json::serialize(json::object{{"a", std::move(a)}, {"dati", dati}}), da.token);
}

// Reading leaves the items in the queue; they give up their place only when confirmed.
std::vector<std::string> coda(const ProcessoServer& s, const Credenziali& c) {
    std::vector<std::string> out;
    const json::value risposta = s.api(c.token).leggi("/v1/coda?attendi=0");
    for (const auto& m : risposta.at("messaggi").as_array())
        out.emplace_back(m.at("dati").as_string());
    return out;
}

std::int64_t riprova_tra(const RispostaGrezza& r) { return json::parse(r.corpo).at("riprova_tra").as_int64(); }

}  // namespace

TEST(ServerQuote, ASendPastAQueueQuotaIsRefusedWholeAndTheQueueKeepsWhatItHeld) {
    ProcessoServer s(OpzioniServer{.altri = {"--coda-max-elementi", "3", "--coda-max-mib", "1"}});
    Credenziali a = s.crea_account(), b = s.crea_account(), c = s.crea_account(), d = s.crea_account();
    for (const char* dati : {"AQ==", "Ag==", "Aw=="}) ASSERT_EQ(manda(s, a, {b.account}, dati).stato, 200);

    // c's queue is empty and b's is full: one full recipient refuses the send for both.
    auto piena = manda(s, a, {c.account, b.account}, "BA==");
    EXPECT_EQ(piena.stato, 507);
    EXPECT_EQ(json::parse(piena.corpo).at("errore"),
              "La coda di un destinatario è piena: il messaggio non è stato inviato, riprova più tardi.");
    EXPECT_EQ(coda(s, b), (std::vector<std::string>{"AQ==", "Ag==", "Aw=="}));
    EXPECT_TRUE(coda(s, c).empty());  // nobody got a part of it

    // Confirmed items free their place, also across a restart.
    s.api(b.token).chiama("/v1/coda/conferma", json::object{{"fino", 1}});
    // The restart shows that the count of what a queue holds comes back from the data file.
    s.termina();
    s.avvia();
    // Three items less one confirmed plus this one make three again, so the next send is refused.
    EXPECT_EQ(manda(s, a, {c.account, b.account}, "BA==").stato, 200);
    EXPECT_EQ(manda(s, a, {b.account}, "BQ==").stato, 507);
    EXPECT_EQ(coda(s, b).size(), 3u);

    // Bytes count too: two items of 700 KB pass 1 MiB.
    const std::string grande = cripto::to_base64(cripto::Bytes(525'000, 7));
    // 525,000 bytes are 700,000 characters in base64. Two items stay below the limit of three, so
    // only the size can refuse the second one.
    EXPECT_EQ(manda(s, a, {d.account}, grande).stato, 200);
    EXPECT_EQ(manda(s, a, {d.account}, grande).stato, 507);
    EXPECT_EQ(coda(s, d).size(), 1u);
}

TEST(ServerLimiti, BusyRoutesAnswer429WithAWaitAndOthersAreNotHeldBack) {
    ProcessoServer s(OpzioniServer{.altri = {"--invii-al-minuto", "5"}});
    Credenziali a = s.crea_account(), b = s.crea_account(), c = s.crea_account();

    // Sends: five in a burst, then one every 12 s.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(manda(s, a, {b.account}, "AQ==").stato, 200);
    // At 5 a minute one send comes back every 60 / 5 = 12 s, and the whole wait is still due
    // because the clock has not moved.
    auto troppi = manda(s, a, {b.account}, "AQ==");
    EXPECT_EQ(troppi.stato, 429);
    EXPECT_EQ(riprova_tra(troppi), 12);
    EXPECT_EQ(manda(s, c, {b.account}, "AQ==").stato, 200);  // another sender
    s.imposta_ora(s.ora() + 12'000);
    EXPECT_EQ(manda(s, a, {b.account}, "AQ==").stato, 200);

    // Key packages of one account, by one requester: 30 an hour.
    auto chiavi = [&](const Credenziali& chi, const Credenziali& di) {
        // Nobody uploads packages in this test, so the lists are empty; such requests count
        // towards the limit all the same.
        return s.chiedi("GET", "/v1/keypackages/" + di.account + "?tutti=1", "", chi.token);
    };
    for (int i = 0; i < 30; ++i) ASSERT_EQ(chiavi(b, a).stato, 200);
    auto basta = chiavi(b, a);
    EXPECT_EQ(basta.stato, 429);
    EXPECT_GT(riprova_tra(basta), 0);
    // The limit belongs to the pair: b may still ask for c, and c for a.
    EXPECT_EQ(chiavi(b, c).stato, 200);
    EXPECT_EQ(chiavi(c, a).stato, 200);

    // Link codes from one network: 30 an hour.
    auto inizia = [&] {
        // A new random hash each time, so that no request repeats an earlier one.
        const std::string hash = cripto::to_hex(cripto::system_random().bytes(32));
        // No token is sent, so the requests have only their network in common.
        return s.chiedi("POST", "/v1/collega/inizia", json::serialize(json::object{{"tokenHash", hash}}));
    };
    for (int i = 0; i < 30; ++i) ASSERT_EQ(inizia().stato, 200);
    EXPECT_EQ(inizia().stato, 429);
    s.imposta_ora(s.ora() + 3'600'000);
    EXPECT_EQ(inizia().stato, 200);
}

TEST(ServerLimiti, ATrustedNetworkIsNotHeldToTheSendRate) {
    ProcessoServer s(OpzioniServer{.altri = {"--invii-al-minuto", "1", "--rete-fidata", "127.0.0.x"}});
    Credenziali a = s.crea_account(), b = s.crea_account();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(manda(s, a, {b.account}, "AQ==").stato, 200);
}
