// Call tokens for the meeting server and the calls' diagnostic lines, against the real
// server started with a meeting server's key and secret.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "processo_server.h"

namespace json = boost::json;

namespace {

// Thirty-two lower-case hexadecimal digits, the form the token endpoint accepts; the same digits
// in upper case are refused below with 400.
const std::string cid = "0123456789abcdef0123456789abcdef";
const std::string segreto = "segreto-delle-riunioni-di-prova";

// The process id in the name keeps test processes running side by side from overwriting each
// other's file. The temporary stream is closed at the end of its statement, so the file is
// complete before the path is handed to the server. The file ends with a newline that is not part
// of the key: claims() signs with the bare string, so the signatures agree only if the server
// leaves the line end out.
std::filesystem::path file_segreto() {
    auto p = std::filesystem::temp_directory_path() / ("riunioni-" + std::to_string(::getpid()));
    std::ofstream(p) << segreto << "\n";
    return p;
}

// The diagnosi flag decides whether the token answers carry a "diag" session; the tests check both
// settings.
OpzioniServer con_riunioni(bool diagnosi = false) {
    OpzioniServer o;
    o.altri = {"--riunioni", "ws://127.0.0.1:7880", "--riunioni-chiave", "chiave-prova", "--riunioni-segreto-file",
               file_segreto().string()};
    if (diagnosi) o.altri.push_back("--diagnosi-chiamate");
    return o;
}

// The token's claims, once its HMAC under the shared secret is checked.
json::object claims(const std::string& token) {
    // A token is header.payload.signature: a is the first dot and b the last. The signature covers
    // the encoded text before b exactly as sent, so it is computed on that substring and not on
    // the decoded JSON.
    const auto a = token.find('.'), b = token.rfind('.');
    const auto firma = cripto::hmac_sha256(cripto::as_bytes(segreto), cripto::as_bytes(token.substr(0, b)));
    EXPECT_EQ(cripto::to_base64url(firma), token.substr(b + 1));
    const auto header = cripto::from_base64url(token.substr(0, a));
    EXPECT_EQ(json::parse(std::string(header.begin(), header.end())).at("alg"), "HS256");
    const auto corpo = cripto::from_base64url(token.substr(a + 1, b - a - 1));
    return json::parse(std::string(corpo.begin(), corpo.end())).as_object();
}

// Also used for refusals: with stato 400 or 503 the object returned is the error body, from which
// the callers read "errore".
json::object gettone(const ProcessoServer& s, const Credenziali& chi, const json::object& richiesta, int stato = 200) {
    const auto r = s.chiedi("POST", "/v1/chiamate/token", json::serialize(richiesta), chi.token);
    EXPECT_EQ(r.stato, stato) << r.corpo;
    return json::parse(r.corpo).as_object();
}

}  // namespace

TEST(ServerChiamate, TokensAdmitTheDeviceToTheCallsRoomAndOnlyTheBroadcasterPublishes) {
    ProcessoServer s(con_riunioni());
    const Credenziali anna = s.crea_account(), bruno = s.crea_account();
    struct Caso {
        const Credenziali& chi;
        json::object richiesta;
        std::string suffisso;
        bool pubblica;
    };
    // The rows run in order against one server, so their order matters: the fourth starts the
    // broadcast that turns Bruno's later requests into "__spett" ones. The last row shows that
    // Anna still publishes without asking for "diretta" again.
    const std::vector<Caso> casi = {
        {anna, {{"cid", cid}, {"schermo", false}, {"spettatore", false}}, "", true},
        {anna, {{"cid", cid}, {"schermo", true}}, "__schermo", true},
        {anna, {{"cid", cid}, {"spettatore", true}}, "__spett", false},
        // Anna broadcasts: from then on Bruno only watches, whatever he asks.
        {anna, {{"cid", cid}, {"diretta", true}}, "", true},
        {bruno, {{"cid", cid}, {"diretta", true}}, "__spett", false},
        {bruno, {{"cid", cid}, {"schermo", true}}, "__spett", false},
        {anna, {{"cid", cid}}, "", true},
    };
    for (const auto& c : casi) {
        const auto r = gettone(s, c.chi, c.richiesta);
        EXPECT_EQ(r.at("url"), "ws://127.0.0.1:7880");
        EXPECT_FALSE(r.contains("diag"));
        const auto v = claims(std::string(r.at("token").as_string()));
        EXPECT_EQ(v.at("iss"), "chiave-prova");
        // The identity is account~device plus the suffix, so one device sharing its screen joins
        // as "account~device__schermo", apart from its plain identity.
        EXPECT_EQ(v.at("sub").as_string(), c.chi.account + "~" + c.chi.dispositivo + c.suffisso) << json::serialize(c.richiesta);
        const auto& video = v.at("video").as_object();
        EXPECT_EQ(video.at("room"), cid.c_str());
        EXPECT_EQ(video.at("roomJoin"), true);
        EXPECT_EQ(video.at("canPublish"), c.pubblica) << json::serialize(c.richiesta);
        EXPECT_EQ(video.at("canPublishData"), c.pubblica);
        EXPECT_GT(v.at("exp").as_int64(), v.at("nbf").as_int64());
    }
    // Upper case, too short, and a path: each breaks the 32-digit form in its own way.
    for (const char* male : {"0123456789ABCDEF0123456789ABCDEF", "0123", "../../x"})
        EXPECT_EQ(gettone(s, anna, {{"cid", male}}, 400).at("errore"), "Chiamata non valida");
    EXPECT_EQ(s.chiedi("POST", "/v1/chiamate/token", json::serialize(json::object{{"cid", cid}})).stato, 401);
}

TEST(ServerChiamate, WithoutAMeetingServerCallsAreOff) {
    ProcessoServer s;
    const Credenziali anna = s.crea_account();
    // The cid is a valid one, so the 503 comes from the missing meeting options and not from the
    // request.
    EXPECT_EQ(gettone(s, anna, {{"cid", cid}}, 503).at("errore"), "Le chiamate non sono attive su questo server.");
}

TEST(ServerChiamate, DiagnosticLinesReachOnlyTheirSessionAndCall) {
    ProcessoServer s(con_riunioni(true));
    const Credenziali anna = s.crea_account();
    const std::string d(gettone(s, anna, {{"cid", cid}}).at("diag").as_string());
    // Sends no bearer token: the session "d" from the token answer and the cid are what the server
    // has to go by.
    const auto manda = [&](const std::string& sessione, const std::string& chiamata, json::array righe) {
        return s.chiedi("POST", "/v1/diag/chiamata",
                        json::serialize(json::object{{"d", sessione}, {"cid", chiamata}, {"righe", righe}}))
            .stato;
    };
    EXPECT_EQ(manda(d, cid, {"+0.0s squilla 01234567", "+1.2s gettone ok"}), 204);
    // Session and call must belong together: a real session with another cid fails, and so does an
    // unknown session with the right cid.
    EXPECT_EQ(manda(d, "ffffffffffffffffffffffffffffffff", {"altra"}), 404);
    EXPECT_EQ(manda("00000000000000000000000000000000", cid, {"nessuna"}), 404);
    // 201 lines in one request are refused as a whole; the exact output below shows that none was
    // kept.
    EXPECT_EQ(manda(d, cid, json::array(201, "x")), 400);
    const auto out = s.comando({"diagnosi", cid});
    EXPECT_EQ(out.uscita, 0);
    // Each line comes out behind the first eight characters of its session. The comparison is
    // exact, so a line kept from one of the refused requests would fail it.
    EXPECT_EQ(out.uscita_standard, d.substr(0, 8) + " +0.0s squilla 01234567\n" + d.substr(0, 8) + " +1.2s gettone ok\n");
}
