// The reference server as a real process, driven through the core's own transport.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <boost/json.hpp>
#include <mutex>
#include <set>
#include <thread>

#include "cripto/encoding.h"
#include "processo_server.h"
#include "trasporto/server.h"

namespace json = boost::json;
using trasporto::Server;

namespace {

json::value invia(const ProcessoServer& s, const Credenziali& da, json::array a, std::string dati,
                  json::object extra = {}) {
    json::object corpo = std::move(extra);
    corpo["a"] = std::move(a);
    corpo["dati"] = std::move(dati);
    return s.api(da.token).chiama("/v1/invia", corpo);
}

std::vector<std::pair<std::int64_t, std::string>> coda(const ProcessoServer& s, const Credenziali& c,
                                                       int attendi = 0) {
    auto answer = s.api(c.token).leggi("/v1/coda?attendi=" + std::to_string(attendi));
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& m : answer.at("messaggi").as_array())
        out.emplace_back(m.at("seq").as_int64(), std::string(m.at("dati").as_string()));
    return out;
}

}  // namespace

TEST(ServerCoda, FanOutReachesEveryOtherDeviceButNeverTheSender) {
    ProcessoServer s;
    Credenziali a1 = s.crea_account(), a2 = s.crea_dispositivo(a1.account), b1 = s.crea_account();
    EXPECT_EQ(s.api(a2.token).leggi("/v1/io").at("dispositivo").as_string(), a2.dispositivo);
    EXPECT_EQ(invia(s, a1, {a1.account, b1.account}, "AQID"), json::parse(R"({"accettato":true})"));
    EXPECT_EQ(coda(s, a2), (std::vector<std::pair<std::int64_t, std::string>>{{1, "AQID"}}));
    EXPECT_EQ(coda(s, b1), (std::vector<std::pair<std::int64_t, std::string>>{{1, "AQID"}}));
    EXPECT_TRUE(coda(s, a1).empty());

    // One device of the own account only, for a Welcome to a newly linked device.
    invia(s, a1, {a1.account}, "BBBB", {{"dispositivo", a2.dispositivo}});
    EXPECT_EQ(coda(s, a2).back().second, "BBBB");
    EXPECT_EQ(rifiuto([&] { invia(s, a1, {b1.account}, "BBBB", {{"dispositivo", b1.dispositivo}}); }).first, 403);
}

TEST(ServerCoda, LongPollIsWokenByANewItem) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    std::vector<std::pair<std::int64_t, std::string>> ricevuti;
    std::thread attesa([&] { ricevuti = coda(s, b, 50); });  // would wait 50 s without the wake-up
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    invia(s, a, {b.account}, "AAAA");
    attesa.join();
    EXPECT_EQ(ricevuti, (std::vector<std::pair<std::int64_t, std::string>>{{1, "AAAA"}}));
}

TEST(ServerCoda, ConfirmedItemsNeverComeBackAndSequenceKeepsRising) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    for (const char* dati : {"AQ==", "Ag==", "Aw=="}) invia(s, a, {b.account}, dati);
    EXPECT_EQ(coda(s, b).size(), 3u);
    s.api(b.token).chiama("/v1/coda/conferma", json::object{{"fino", 2}});
    EXPECT_EQ(coda(s, b), (std::vector<std::pair<std::int64_t, std::string>>{{3, "Aw=="}}));
    s.api(b.token).chiama("/v1/coda/conferma", json::object{{"fino", 3}});
    EXPECT_TRUE(coda(s, b).empty());
    invia(s, a, {b.account}, "BA==");
    EXPECT_EQ(coda(s, b).front().first, 4);
    // A restart keeps both the queue and the counter.
    s.termina();
    s.avvia();
    invia(s, a, {b.account}, "BQ==");
    EXPECT_EQ(coda(s, b), (std::vector<std::pair<std::int64_t, std::string>>{{4, "BA=="}, {5, "BQ=="}}));
}

TEST(ServerCoda, ExpiredItemsAreNeverDelivered) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    s.imposta_ora(1'800'000'000'000);
    invia(s, a, {b.account}, "AQ==", {{"durata", 60}});
    invia(s, a, {b.account}, "Ag==");
    s.imposta_ora(1'800'000'059'999);
    EXPECT_EQ(coda(s, b).size(), 2u);
    s.imposta_ora(1'800'000'060'000);
    EXPECT_EQ(coda(s, b), (std::vector<std::pair<std::int64_t, std::string>>{{2, "Ag=="}}));
    // Without a duration an item waits 30 days, no longer.
    s.imposta_ora(1'800'000'000'000 + 30LL * 86'400'000 - 1);
    EXPECT_EQ(coda(s, b).size(), 1u);
    s.imposta_ora(1'800'000'000'000 + 30LL * 86'400'000);
    EXPECT_TRUE(coda(s, b).empty());
}

TEST(ServerCommit, FirstCommitPerGroupAndEpochWins) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    std::string gruppo = "47" + std::string(32, 'a');
    auto commit = [&](int epoch, const char* dati) {
        return rifiuto([&] {
            invia(s, a, {b.account}, dati, {{"gruppo", gruppo}, {"epoch", epoch}, {"commit", true}});
        });
    };
    EXPECT_EQ(commit(5, "AQ==").first, 0);
    auto late = commit(5, "Ag==");
    EXPECT_EQ(late.first, 409);
    EXPECT_EQ(late.second, "Il gruppo è cambiato nel frattempo: riprova tra un attimo.");
    EXPECT_EQ(commit(4, "Aw==").first, 409);  // stale
    EXPECT_EQ(commit(6, "BA==").first, 0);
    EXPECT_EQ(coda(s, b), (std::vector<std::pair<std::int64_t, std::string>>{{1, "AQ=="}, {2, "BA=="}}));
}

TEST(ServerCommit, ConcurrentCommitsForOneEpochAcceptExactlyOne) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    std::atomic<int> accepted{0}, conflicts{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            auto r = rifiuto([&] {
                invia(s, a, {b.account}, "AQ==",
                      {{"gruppo", "44" + std::string(32, '1')}, {"epoch", 0}, {"commit", true}});
            });
            (r.first == 0 ? accepted : conflicts)++;
            EXPECT_TRUE(r.first == 0 || r.first == 409) << r.first;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(conflicts, 7);
}

TEST(ServerRifiuti, BadInputGetsJsonErrorsAndStoresNothing) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    struct Case {
        std::string metodo, path, corpo;
        int stato;
    };
    std::string acc = b.account;
    for (const auto& c : std::vector<Case>{
             {"POST", "/v1/invia", "non json", 400},
             {"POST", "/v1/invia", "[1]", 400},
             {"POST", "/v1/invia", R"({"a":[],"dati":"AQ=="})", 400},
             {"POST", "/v1/invia", R"({"a":["../x"],"dati":"AQ=="})", 400},
             {"POST", "/v1/invia", R"({"a":[")" + acc + R"("],"dati":"!!"})", 400},
             {"POST", "/v1/invia", R"({"a":[")" + acc + R"("]})", 400},
             {"POST", "/v1/invia", R"({"a":[")" + acc + R"("],"dati":"AQ==","commit":true})", 400},
             {"POST", "/v1/invia", R"({"a":[")" + acc + R"("],"dati":"AQ==","durata":-1})", 400},
             {"POST", "/v1/invia", R"({"a":[")" + acc + R"("],"dati":"AQ==","dispositivo":"-"})", 403},
             {"POST", "/v1/coda/conferma", R"({"fino":"tutto"})", 400},
             {"GET", "/v1/coda?attendi=molto", "", 400},
             {"GET", "/v1/invia", "", 405},
             {"GET", "/v1/nulla", "", 404},
             {"POST", "/v1/invia", std::string(9 * 1024 * 1024, 'x'), 413},
             {"POST", "/v1/invia", std::string(5 * 1024 * 1024, 'x'), 413},  // messages only: blobs go elsewhere
         }) {
        auto r = s.chiedi(c.metodo, c.path, c.corpo, a.token);
        EXPECT_EQ(r.stato, c.stato) << c.path << " " << c.corpo.substr(0, 60);
        EXPECT_TRUE(json::parse(r.corpo).at("errore").is_string()) << c.path;
    }
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", "token-di-nessuno").stato, 401);
    EXPECT_EQ(s.chiedi("GET", "/v1/coda", "", "").stato, 401);
    EXPECT_TRUE(coda(s, b).empty());
    // The core sees the server's text and its status.
    auto e = rifiuto([&] { Server(trasporto::http_di_sistema(), s.url(), "x").leggi("/v1/io"); });
    EXPECT_EQ(e.first, 401);
    EXPECT_EQ(e.second, "Accesso non valido: questo dispositivo non è registrato.");
}

TEST(ServerRifiuti, CrossOriginOnlyForConfiguredPageOrigins) {
    ProcessoServer s;
    auto preflight = [&](const char* origin) {
        return trasporto::http_di_sistema()
            .invia({"OPTIONS", s.url() + "/v1/invia", {{"Origin", origin}}, std::nullopt, 1 << 16})
            ->stato;
    };
    EXPECT_EQ(preflight("orvena://app"), 204);
    EXPECT_EQ(preflight("https://altrove.example"), 403);
}

TEST(ServerDurata, AcknowledgedItemsSurviveAKill9UnderLoad) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    std::mutex lock;
    std::set<std::string> acknowledged;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; !stop; ++i) {
                std::string dati = cripto::to_base64(cripto::to_bytes(std::to_string(w) + "-" + std::to_string(i)));
                try {
                    invia(s, a, {b.account}, dati);
                    std::lock_guard guard(lock);
                    acknowledged.insert(dati);
                } catch (const ErroreChiamata&) {
                    return;  // the server is gone: this one was never acknowledged
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s.uccidi();
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_GT(acknowledged.size(), 20u);

    s.avvia();
    std::set<std::string> stored;
    for (auto items = coda(s, b); !items.empty(); items = coda(s, b)) {
        for (auto& [seq, dati] : items) stored.insert(dati);
        s.api(b.token).chiama("/v1/coda/conferma", json::object{{"fino", items.back().first}});
    }
    for (const auto& dati : acknowledged) EXPECT_TRUE(stored.count(dati)) << dati;
}

TEST(ServerDurata, SigtermStopsCleanly) {
    ProcessoServer s;
    EXPECT_EQ(s.termina(), 0);
    s.avvia();
}

TEST(Trasporto, UnreachableServerIsANetworkFailure) {
    Server server(trasporto::http_di_sistema(), "http://127.0.0.1:9", "t");
    try {
        server.leggi("/v1/io");
        FAIL();
    } catch (const ErroreChiamata& e) {
        EXPECT_STREQ(e.what(), "Nessuna connessione: controlla la rete.");
        EXPECT_EQ(e.stato(), 0);
        EXPECT_EQ(e.extra(), json::parse(R"({"rete":true})"));
    }
}

namespace {

// A TCP connection to the server that sends nothing.
int connessione_muta(const std::string& url) {
    const auto dopo = url.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(dopo + 1))));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(ServerConnessioni, IdleConnectionsNeitherBlockOthersNorStay) {
    // The test process needs the descriptors as well.
    if (rlimit lim{}; getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 4096) {
        lim.rlim_cur = std::min<rlim_t>(4096, lim.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    ProcessoServer s(OpzioniServer{.altri = {"--attesa-intestazioni", "2"}});
    Credenziali a = s.crea_account();
    std::vector<int> mute;
    for (int i = 0; i < 2000; ++i)
        if (int fd = connessione_muta(s.url()); fd >= 0) mute.push_back(fd);
    EXPECT_GT(mute.size(), 1900u);
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", a.token).stato, 200);
    // Past the header wait the server has closed them: a read sees the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::size_t chiuse = 0;
    for (int fd : mute) {
        pollfd p{fd, POLLIN, 0};
        char c;
        if (poll(&p, 1, 1000) == 1 && read(fd, &c, 1) <= 0) ++chiuse;
        close(fd);
    }
    EXPECT_EQ(chiuse, mute.size());
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", a.token).stato, 200);
}
