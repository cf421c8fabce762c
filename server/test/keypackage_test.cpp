// Key packages against the real server: per device, handed out once, oldest first.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "processo_server.h"

namespace json = boost::json;

namespace {

// Uploads key packages for one device, fetches them as another and compares exactly which ones
// come back, in which order, and how many the server still holds. Packages are short labels in
// base64, so the expected lists can be written with the same labels. Fetching takes a package out
// of the stock, so each fetch changes what the later lines of a test can expect. The server's
// clock is moved by hand to reach the expiry.
std::string kp(const std::string& testo) { return cripto::to_base64(cripto::as_bytes(testo)); }

// Adds to what the device already has on the server. The replace flag is left out unless asked
// for, so ordinary uploads also test the server's behaviour without it.
void carica(const ProcessoServer& s, const Credenziali& c, std::vector<std::string> lista, bool sostituisci = false) {
    json::object corpo{{"lista", json::array(lista.begin(), lista.end())}};
    if (sostituisci) corpo["sostituisci"] = true;
    s.api(c.token).chiama("/v1/keypackages", corpo);
}

// (device, key package) pairs of an answer.
std::vector<std::pair<std::string, std::string>> prendi(const ProcessoServer& s, const Credenziali& chi,
                                                        const std::string& percorso) {
    // Keeps the order of the answer, so a comparison checks the order of handing out as well as
    // the content.
    std::vector<std::pair<std::string, std::string>> out;
    const json::value risposta = s.api(chi.token).leggi(percorso);
    for (const auto& v : risposta.at("kps").as_array())
        out.emplace_back(v.at("d").as_string(), v.at("kp").as_string());
    return out;
}

// Counts for the device that owns the token, not for the whole account.
std::int64_t tenuti(const ProcessoServer& s, const Credenziali& c) {
    return s.api(c.token).leggi("/v1/io").at("keyPackage").as_int64();
}

}  // namespace

TEST(ServerKeyPackage, EachIsHandedOutOnceOnePerDeviceOldestFirst) {
    ProcessoServer s;
    // a and a2 are two devices of one account; the first one goes by the id "-".
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account();
    carica(s, a, {kp("a1"), kp("a2")});
    carica(s, a, {kp("a3")});
    carica(s, a2, {kp("d1")});
    EXPECT_EQ(tenuti(s, a), 3);
    EXPECT_EQ(tenuti(s, a2), 1);

    using Lista = std::vector<std::pair<std::string, std::string>>;
    // This form of the request takes one package from each device of the account that has any.
    const std::string tutti = "/v1/keypackages/" + a.account + "?tutti=1";
    EXPECT_EQ(prendi(s, b, tutti), (Lista{{"-", kp("a1")}, {a2.dispositivo, kp("d1")}}));
    // a2 has run out and is simply left out of the answer. The request with a purpose draws on the
    // same stock, so "a2" goes next.
    EXPECT_EQ(prendi(s, b, tutti + "&scopo=gruppo"), (Lista{{"-", kp("a2")}}));
    // Three uploaded, two handed out.
    EXPECT_EQ(tenuti(s, a), 1);
    EXPECT_EQ(tenuti(s, a2), 0);
    // A device never gets its own.
    carica(s, a2, {kp("d2")});
    // The first device still holds "a3", yet asking for its own account it gets only the other
    // device's package.
    EXPECT_EQ(prendi(s, a, tutti), (Lista{{a2.dispositivo, kp("d2")}}));

    carica(s, a2, {kp("d3"), kp("d4"), kp("d5")});
    // This form asks one named device for up to n packages.
    const std::string disp = "/v1/keypackages/" + a.account + "?disp=" + a2.dispositivo + "&n=";
    EXPECT_EQ(prendi(s, a, disp + "2"), (Lista{{a2.dispositivo, kp("d3")}, {a2.dispositivo, kp("d4")}}));
    // n is an upper bound: one is left, so one comes back, and after that an empty list rather
    // than an error.
    EXPECT_EQ(prendi(s, a, disp + "100"), (Lista{{a2.dispositivo, kp("d5")}}));
    EXPECT_EQ(prendi(s, a, disp + "100"), Lista{});
    // "a3" was uploaded third and leaves last, now asked for by the second device.
    EXPECT_EQ(prendi(s, a2, "/v1/keypackages/" + a.account + "?disp=-&n=5"), (Lista{{"-", kp("a3")}}));

    // After a restore the device replaces what the server still holds.
    carica(s, a, {kp("x1"), kp("x2")});
    // "x1" and "x2" are dropped, so the count falls to 1 instead of rising to 3.
    carica(s, a, {kp("y1")}, true);
    EXPECT_EQ(tenuti(s, a), 1);
    EXPECT_EQ(prendi(s, b, tutti), (Lista{{"-", kp("y1")}}));
}

TEST(ServerKeyPackage, BadRequestsAreRefusedAndStoreNothing) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    struct Caso {
        std::string metodo, percorso, corpo;
        int stato;
    };
    // Lists of 101 entries and packages of 16,385 bytes, one more than 16 KiB, are refused.
    json::array troppi(101, json::value(kp("x")));
    const std::string grande = kp(std::string(16385, 'x'));
    const std::string ka = "/v1/keypackages/" + a.account;
    // Several uploads pair the valid "AQ==" with a bad entry: the whole list must be refused,
    // which the count at the end confirms. With disp, another account's id gives 403 even when no
    // such account exists; an unknown device of one's own account gives 404.
    const std::vector<Caso> casi = {
        {"POST", "/v1/keypackages", R"({})", 400},
        {"POST", "/v1/keypackages", R"({"lista":"AQ=="})", 400},
        {"POST", "/v1/keypackages", json::serialize(json::object{{"lista", troppi}}), 400},
        {"POST", "/v1/keypackages", R"({"lista":["AQ==","non base64"]})", 400},
        {"POST", "/v1/keypackages", R"({"lista":["AQ==",""]})", 400},
        {"POST", "/v1/keypackages", R"({"lista":["AQ==",7]})", 400},
        {"POST", "/v1/keypackages", R"({"lista":[")" + grande + R"("]})", 400},
        {"POST", "/v1/keypackages", R"({"lista":["AQ=="],"sostituisci":"si"})", 400},
        {"GET", "/v1/keypackages", "", 405},
        {"GET", ka, "", 400},
        {"GET", ka + "?tutti=0", "", 400},
        {"GET", "/v1/keypackages/ABCDEF0123456789?tutti=1", "", 400},
        {"GET", "/v1/keypackages/0123456789abcdef0?tutti=1", "", 400},
        {"GET", "/v1/keypackages/%2e%2e?tutti=1", "", 400},
        {"GET", "/v1/keypackages/0123456789abcdef?tutti=1", "", 404},
        {"GET", "/v1/keypackages/0123456789abcdef?disp=-&n=1", "", 403},
        {"GET", ka + "?disp=-&n=0", "", 400},
        {"GET", ka + "?disp=-&n=101", "", 400},
        {"GET", ka + "?disp=-", "", 400},
        {"GET", ka + "?disp=ABC&n=1", "", 400},
        {"GET", ka + "?disp=-&n=1", "", 403},  // another account's, many at once
        {"GET", "/v1/keypackages/" + b.account + "?disp=0123456789abcdef&n=1", "", 404},
        {"POST", ka + "?tutti=1", "{}", 405},
    };
    for (const auto& c : casi) {
        // Every row is sent with b's token, so anything wrongly stored would show up in b's count.
        auto risposta = s.chiedi(c.metodo, c.percorso, c.corpo, b.token);
        EXPECT_EQ(risposta.stato, c.stato) << c.metodo << " " << c.percorso << " " << c.corpo.substr(0, 60);
        EXPECT_TRUE(json::parse(risposta.corpo).at("errore").is_string()) << c.percorso;
    }
    EXPECT_EQ(tenuti(s, b), 0);
}

TEST(ServerKeyPackage, ExpiredOnesAreNeitherCountedNorHandedOut) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    carica(s, a, {kp("vecchio")});
    // 30 days are 2,592,000,000 ms, more than a 32-bit int holds, hence the LL.
    s.imposta_ora(s.ora() + 30LL * 86'400'000);
    carica(s, a, {kp("nuovo")});
    EXPECT_EQ(tenuti(s, a), 2);
    // 84 days after the first upload it is gone; the second is still there.
    s.imposta_ora(s.ora() + 54LL * 86'400'000);
    // The first package is now 30 + 54 = 84 days old, the second 54.
    EXPECT_EQ(tenuti(s, a), 1);
    const std::string tutti = "/v1/keypackages/" + a.account + "?tutti=1";
    EXPECT_EQ(prendi(s, b, tutti), (std::vector<std::pair<std::string, std::string>>{{"-", kp("nuovo")}}));
    // Once the fresh one is taken, the expired one is not used to fill the gap.
    EXPECT_TRUE(prendi(s, b, tutti).empty());
}
