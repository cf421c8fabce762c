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

// `extra` is the starting body and `a` and `dati` are written over it, so a test can add fields
// such as `epoch` or `durata` but can't replace those two through it. The send goes out with the
// token of `da`, which makes that device the sender. A refusal comes out as an exception, which
// the tests turn into a status with `rifiuto`.
json::value invia(const ProcessoServer& s, const Credenziali& da, json::array a, std::string dati,
                  json::object extra = {}) {
    json::object corpo = std::move(extra);
    corpo["a"] = std::move(a);
    corpo["dati"] = std::move(dati);
    return s.api(da.token).chiama("/v1/invia", corpo);
}

// Reads without confirming, so calling it twice returns the same items until `/v1/coda/conferma`
// is called. Each pair is the sequence number and the base64 data. With `attendi` at 0 an empty
// queue comes back empty.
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
    // Two devices of one account and one device of another: enough to tell apart the sender, a
    // sibling device and a stranger.
    Credenziali a1 = s.crea_account(), a2 = s.crea_dispositivo(a1.account), b1 = s.crea_account();
    EXPECT_EQ(s.api(a2.token).leggi("/v1/io").at("dispositivo").as_string(), a2.dispositivo);
    EXPECT_EQ(invia(s, a1, {a1.account, b1.account}, "AQID"), json::parse(R"({"accettato":true})"));
    // Numbering belongs to the receiving device: the one send is item 1 for `a2` and also item 1
    // for `b1`.
    EXPECT_EQ(coda(s, a2), (std::vector<std::pair<std::int64_t, std::string>>{{1, "AQID"}}));
    EXPECT_EQ(coda(s, b1), (std::vector<std::pair<std::int64_t, std::string>>{{1, "AQID"}}));
    EXPECT_TRUE(coda(s, a1).empty());

    // One device of the own account only, for a Welcome to a newly linked device.
    invia(s, a1, {a1.account}, "BBBB", {{"dispositivo", a2.dispositivo}});
    EXPECT_EQ(coda(s, a2).back().second, "BBBB");
    // Naming a single device works only inside the sender's own account; the same field with B's
    // device is refused even though B is a valid recipient.
    EXPECT_EQ(rifiuto([&] { invia(s, a1, {b1.account}, "BBBB", {{"dispositivo", b1.dispositivo}}); }).first, 403);
}

TEST(ServerCoda, LongPollIsWokenByANewItem) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    std::vector<std::pair<std::int64_t, std::string>> ricevuti;
    std::thread attesa([&] { ricevuti = coda(s, b, 50); });  // would wait 50 s without the wake-up
    // Gives the poll time to reach the server while the queue is empty. If the item were sent
    // first, the read would find it waiting and the test would pass without any wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    invia(s, a, {b.account}, "AAAA");
    attesa.join();
    // `ricevuti` is written by the thread without a lock, so it may be read only after the join.
    EXPECT_EQ(ricevuti, (std::vector<std::pair<std::int64_t, std::string>>{{1, "AAAA"}}));
}

TEST(ServerCoda, ConfirmedItemsNeverComeBackAndSequenceKeepsRising) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    for (const char* dati : {"AQ==", "Ag==", "Aw=="}) invia(s, a, {b.account}, dati);
    EXPECT_EQ(coda(s, b).size(), 3u);
    // `fino` is inclusive: confirming 2 drops items 1 and 2 and leaves 3.
    s.api(b.token).chiama("/v1/coda/conferma", json::object{{"fino", 2}});
    EXPECT_EQ(coda(s, b), (std::vector<std::pair<std::int64_t, std::string>>{{3, "Aw=="}}));
    // Empties the queue on purpose: the next item must be 4, so the counter can't be worked out
    // from the items still stored.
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
    // The clock is in milliseconds and is set before the sends, because lifetimes count from the
    // moment of sending. `durata` is in seconds: 60 gives an expiry at exactly 1'800'000'060'000.
    s.imposta_ora(1'800'000'000'000);
    invia(s, a, {b.account}, "AQ==", {{"durata", 60}});
    invia(s, a, {b.account}, "Ag==");
    // The last millisecond in which the first item is alive; one later it is gone, and the second
    // keeps its number 2.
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

TEST(ServerCommit, OnlyMembersOrderExactlyTheNextEpoch) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account(), c = s.crea_account(), d = s.crea_account();
    const std::string gruppo = "47" + std::string(32, 'a');
    // Each send carries data of its own unless told.
    int inviati = 0;
    auto manda = [&](const Credenziali& da, json::array dest, json::object extra, std::string dati = {}) {
        extra["gruppo"] = gruppo;
        // Data must differ from send to send, because a commit repeated with the same epoch and
        // data is accepted as a retry instead of refused with 409. The counter gives "invio 1",
        // "invio 2" and so on.
        if (dati.empty()) dati = cripto::to_base64(cripto::as_bytes("invio " + std::to_string(++inviati)));
        return rifiuto([&] { invia(s, da, std::move(dest), dati, std::move(extra)); }).first;
    };
    // Sent to A and B, and to D once it is in.
    bool con_d = false;
    // B stays among the recipients even after its removal, so it still receives later commits.
    // `con_d` is read at each call, so D is added only from the case that welcomes it.
    auto commit = [&](const Credenziali& da, std::int64_t epoch, json::array tolti = {}, std::string dati = {}) {
        json::array dest{a.account, b.account};
        if (con_d) dest.emplace_back(d.account);
        return manda(da, std::move(dest), {{"epoch", epoch}, {"commit", true}, {"tolti", tolti}}, std::move(dati));
    };
    // The creator's Welcome names the group: A and B are its members.
    ASSERT_EQ(manda(a, {b.account, a.account}, {}), 0);
    struct Caso {
        const char* cosa;
        std::function<int()> richiesta;
        int stato;
    };
    // The order matters, since each case runs against the group state left by those before it.
    // Epoch 1 is taken by B, 2 by D and 3 by A; refused cases in between must not move the epoch.
    // The last case pairs with "B, removed, commits": a new commit from B gets 403, while a retry
    // of its already accepted one still gets 0.
    const Caso casi[] = {
        {"an outsider's commit", [&] { return commit(c, 1); }, 403},
        {"an outsider's Welcome", [&] { return manda(c, {c.account}, {}); }, 403},
        {"a first commit past epoch 1", [&] { return commit(a, 2); }, 409},
        {"epoch 2^63-1", [&] { return commit(a, INT64_MAX); }, 409},
        {"a member's next commit", [&] { return commit(b, 1, {}, "Y29tbWl0IGRpIEI="); }, 0},
        {"the same epoch again", [&] { return commit(a, 1); }, 409},
        {"the same commit again, its answer lost", [&] { return commit(b, 1, {}, "Y29tbWl0IGRpIEI="); }, 0},
        {"a skipped epoch", [&] { return commit(a, 3); }, 409},
        {"a newcomer before its Welcome", [&] { return commit(d, 2); }, 403},
        {"a member welcomes D", [&] { return con_d = true, manda(a, {d.account}, {}); }, 0},
        {"D, now a member, removes B", [&] { return commit(d, 2, {b.account}); }, 0},
        {"B, removed, commits", [&] { return commit(b, 3); }, 403},
        {"A goes on", [&] { return commit(a, 3); }, 0},
        {"B's commit of epoch 1 again, once removed", [&] { return commit(b, 1, {}, "Y29tbWl0IGRpIEI="); }, 0},
    };
    // The lambdas run here, not when the table is built, so `con_d` and the group change from case
    // to case.
    for (const auto& caso : casi) EXPECT_EQ(caso.richiesta(), caso.stato) << caso.cosa;
    // B got the Welcome and the others' two accepted commits; nothing refused or repeated
    // was queued twice.
    EXPECT_EQ(coda(s, b).size(), 3u);
    EXPECT_EQ(coda(s, a).size(), 2u);  // B's commit once, and D's
}

TEST(ServerCommit, ConcurrentCommitsForOneEpochAcceptExactlyOne) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    std::atomic<int> accepted{0}, conflicts{0};
    std::vector<std::thread> threads;
    // Same sender, same group and same epoch, but different data in each thread, so none of the
    // eight can pass as a retry of another.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            auto r = rifiuto([&] {
                invia(s, a, {b.account}, cripto::to_base64(cripto::as_bytes("commit " + std::to_string(i))),
                      {{"gruppo", "44" + std::string(32, '1')}, {"epoch", 0}, {"commit", true}});
            });
            (r.first == 0 ? accepted : conflicts)++;
            // `conflicts` counts every non-zero status, so this check is what ensures the seven
            // losers were refused with 409 and not for some other reason.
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
    // A real account, so that in the cases using it the recipient is valid and the refusal comes
    // from the other field.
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
        // Uses the raw request instead of `invia`, which could not send a malformed body or a
        // wrong method.
        auto r = s.chiedi(c.metodo, c.path, c.corpo, a.token);
        EXPECT_EQ(r.stato, c.stato) << c.path << " " << c.corpo.substr(0, 60);
        EXPECT_TRUE(json::parse(r.corpo).at("errore").is_string()) << c.path;
    }
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", "token-di-nessuno").stato, 401);
    EXPECT_EQ(s.chiedi("GET", "/v1/coda", "", "").stato, 401);
    // B was a valid recipient in several refused sends, so an empty queue shows that none of them
    // was stored halfway.
    EXPECT_TRUE(coda(s, b).empty());
    // The core sees the server's text and its status.
    auto e = rifiuto([&] { Server(trasporto::http_di_sistema(), s.url(), "x").leggi("/v1/io"); });
    EXPECT_EQ(e.first, 401);
    EXPECT_EQ(e.second, "Accesso non valido: questo dispositivo non è registrato.");
}

TEST(ServerRifiuti, CrossOriginOnlyForConfiguredPageOrigins) {
    ProcessoServer s;
    // The request carries no token, as browsers send preflights without credentials, so the answer
    // has to rest on the origin.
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
                // Unique for each writer and round, such as "2-17" before encoding, so every
                // acknowledged send can be looked up by its data alone.
                std::string dati = cripto::to_base64(cripto::to_bytes(std::to_string(w) + "-" + std::to_string(i)));
                try {
                    invia(s, a, {b.account}, dati);
                    // Recorded only after `invia` has returned, that is, once the server's answer
                    // has arrived.
                    std::lock_guard guard(lock);
                    acknowledged.insert(dati);
                } catch (const ErroreChiamata&) {
                    return;  // the server is gone: this one was never acknowledged
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The kill comes before `stop`, so that the writers are still sending when the process dies.
    // The other way round, the load could drain first and the test would prove little.
    s.uccidi();
    stop = true;
    for (auto& t : writers) t.join();
    // Without a fair number of acknowledged sends the final loop would pass with almost nothing to
    // check.
    ASSERT_GT(acknowledged.size(), 20u);

    s.avvia();
    std::set<std::string> stored;
    for (auto items = coda(s, b); !items.empty(); items = coda(s, b)) {
        for (auto& [seq, dati] : items) stored.insert(dati);
        // Confirming up to the last item read is what moves the loop on to the next ones; without
        // it the same items would come back and the loop would never end.
        s.api(b.token).chiama("/v1/coda/conferma", json::object{{"fino", items.back().first}});
    }
    // Checked in one direction only: an item may have been stored just before the kill without its
    // answer getting out, so extra stored items are allowed.
    for (const auto& dati : acknowledged) EXPECT_TRUE(stored.count(dati)) << dati;
}

TEST(ServerDurata, SigtermStopsCleanly) {
    ProcessoServer s;
    // The exit status must be 0, and the restart after it shows that the stopped server left data
    // it can open again.
    EXPECT_EQ(s.termina(), 0);
    s.avvia();
}

TEST(Trasporto, UnreachableServerIsANetworkFailure) {
    // Relies on nothing listening on this loopback port, so the connection is refused at once.
    Server server(trasporto::http_di_sistema(), "http://127.0.0.1:9", "t");
    try {
        server.leggi("/v1/io");
        FAIL();
    } catch (const ErroreChiamata& e) {
        EXPECT_STREQ(e.what(), "Nessuna connessione: controlla la rete.");
        // Status 0 means that no HTTP answer came at all, which together with `rete` sets this
        // apart from a refusal by the server.
        EXPECT_EQ(e.stato(), 0);
        EXPECT_EQ(e.extra(), json::parse(R"({"rete":true})"));
    }
}

namespace {

// A TCP connection to the server that sends nothing, from `da` (any loopback address:
// another /24 counts as another client network).
int connessione_muta(const std::string& url, const char* da) {
    const auto dopo = url.rfind(':');
    sockaddr_in a{}, locale{};
    a.sin_family = locale.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(dopo + 1))));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    inet_pton(AF_INET, da, &locale.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before connecting fixes the source address the server sees; the port left at zero
    // lets the kernel choose one. On success the caller owns the descriptor and must close it; on
    // failure it is closed here and -1 is returned.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&locale), sizeof locale) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Closed by the server: a read sees the end within `ms`.
bool chiusa(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    char c;
    // `poll` also reports readable when data arrives, so the read decides: 0 or an error means
    // closed, one byte means still open. A timeout counts as open.
    return poll(&p, 1, ms) == 1 && read(fd, &c, 1) <= 0;
}

TEST(ServerConnessioni, IdleConnectionsNeitherBlockOthersNorStay) {
    // The test process needs the descriptors as well.
    if (rlimit lim{}; getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 4096) {
        // 2000 sockets exceed the common soft limit of 1024. A process may raise its soft limit up
        // to the hard one without privileges, hence the `min`.
        lim.rlim_cur = std::min<rlim_t>(4096, lim.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    ProcessoServer s(OpzioniServer{.altri = {"--attesa-intestazioni", "4", "--max-connessioni-rete", "500"}});
    Credenziali a = s.crea_account();
    // One network opens 2000 and sends nothing: it holds 500 at most, and the client on
    // another network (127.0.0.x) is still served.
    std::vector<int> mute;
    for (int i = 0; i < 2000; ++i)
        if (int fd = connessione_muta(s.url(), "127.0.5.1"); fd >= 0) mute.push_back(fd);
    // Failed connections are skipped in the loop, so this makes sure that enough were opened to go
    // well past the limit of 500.
    EXPECT_GT(mute.size(), 1900u);
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", a.token).stato, 200);
    std::size_t respinte = 0;
    // A wait of 0 counts only those closed already: with all 2000 open, 1500 turned away and 500
    // held.
    for (int fd : mute) respinte += chiusa(fd, 0) ? 1 : 0;
    EXPECT_EQ(respinte, mute.size() - 500);
    // Past the header wait the server has closed the rest too.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    std::size_t chiuse = 0;
    for (int fd : mute) {
        // Connections counted in the first round read as closed again, so the total must reach all
        // of them. The wait of 4.5 s exceeds the 4 s header limit, and each one gets up to a
        // second more.
        if (chiusa(fd, 1000)) ++chiuse;
        close(fd);
    }
    EXPECT_EQ(chiuse, mute.size());
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", a.token).stato, 200);
}
