// Device linking and the device list against the real server: links decided once, the
// approved device authenticating with the link token, expiry, the device limit, removal.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <iterator>
#include <thread>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "cripto/random.h"
#include "processo_server.h"

namespace json = boost::json;

namespace {

// How long a link waits for a decision: five minutes, the 300 seconds that "restaS" reports for a
// new link.
constexpr std::int64_t durata_ms = 300000;
// Ten minutes more after the expiry, in which a decided link can still be read and an approved
// device that has not used its token still holds its slot.
constexpr std::int64_t margine_ms = 600000;

struct Link {
    std::string token;  // 64 hexadecimal characters, known only to the new device
    std::string cid;
};

json::value corpo(const RispostaGrezza& r) { return json::parse(r.corpo); }

// Plays the new device, which has no account yet and so sends no bearer token. The hash is taken
// over the 64 characters of the token's text, not over the 32 random bytes behind them; hashing
// the bytes would give a link that the token never opens.
Link inizia(const ProcessoServer& s) {
    Link l{cripto::to_hex(cripto::system_random().bytes(32)), ""};
    const std::string hash = cripto::to_hex(cripto::sha256(cripto::as_bytes(l.token)));
    auto r = s.chiedi("POST", "/v1/collega/inizia", json::serialize(json::object{{"tokenHash", hash}}));
    EXPECT_EQ(r.stato, 200) << r.corpo;
    l.cid = std::string(corpo(r).at("cid").as_string());
    return l;
}

// Authenticated by the link's own token, not by an account's. With secondi at 0 the server answers
// at once with the present state; a larger value lets it hold the request until a decision.
RispostaGrezza attendi(const ProcessoServer& s, const Link& l, int secondi = 0) {
    return s.chiedi("GET", "/v1/collega/attendi?cid=" + l.cid + "&attendi=" + std::to_string(secondi), "", l.token);
}

// Sixty bytes of arbitrary content: the tests only expect the server to hand them back unchanged
// to the new device. The table of bad requests has a package of three bytes, which is refused.
const std::string pacchetto = cripto::to_base64(cripto::Bytes(60, 7));

// The approving device chooses the new device's id, which lets the tests use fixed ids and try one
// that is already taken.
RispostaGrezza approva(const ProcessoServer& s, const Credenziali& p, const Link& l, const std::string& id,
                       const std::string& nome = "Portatile", const std::string& tipo = "computer") {
    return s.chiedi("POST", "/v1/collega/approva",
                    json::serialize(json::object{
                        {"cid", l.cid}, {"dispositivo", id}, {"nome", nome}, {"tipo", tipo}, {"pacchetto", pacchetto}}),
                    p.token);
}

RispostaGrezza nega(const ProcessoServer& s, const Credenziali& p, const Link& l) {
    return s.chiedi("POST", "/v1/collega/nega", json::serialize(json::object{{"cid", l.cid}}), p.token);
}

// A linked device that used its token once.
Credenziali collegato(const ProcessoServer& s, const Credenziali& p, const std::string& id) {
    Link l = inizia(s);
    EXPECT_EQ(approva(s, p, l, id).stato, 200);
    // This first use is what makes the device permanent. Without it the device would vanish once
    // the link's expiry and the margin have passed, and tests that move the clock would lose it.
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", l.token).stato, 200);
    return {p.account, id, l.token};
}

std::vector<std::string> elenco(const ProcessoServer& s, const Credenziali& chi) {
    std::vector<std::string> ids;
    // The parsed answer needs a name: a loop directly over corpo(...).at(...) would walk through a
    // temporary that is already destroyed.
    const json::value lista = corpo(s.chiedi("GET", "/v1/dispositivi", "", chi.token));
    for (const auto& d : lista.at("dispositivi").as_array())
        ids.emplace_back(d.at("id").as_string());
    return ids;
}

// A value the tests treat as opaque: they compare it before and after a change to the device list
// and expect it to differ.
std::string dv(const ProcessoServer& s, const Credenziali& c) {
    return std::string(corpo(s.chiedi("GET", "/v1/io", "", c.token)).at("dv").as_string());
}

std::string contenuto(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ServerCollega, ApprovalCreatesTheDeviceWithTheLinkToken) {
    ProcessoServer s;
    Credenziali p = s.crea_account();
    Link l = inizia(s);
    // isxdigit takes both cases, so this checks for hexadecimal digits only; the length is checked
    // apart.
    EXPECT_TRUE(std::all_of(l.cid.begin(), l.cid.end(), ::isxdigit));
    EXPECT_EQ(l.cid.size(), 32u);
    EXPECT_EQ(corpo(attendi(s, l)), json::parse(R"({"stato":"attesa"})"));

    auto info = corpo(s.chiedi("GET", "/v1/collega/info?cid=" + l.cid, "", p.token));
    // Compared whole, so an extra field would fail too. The 300 seconds are exact because the
    // clock has not been moved since the link began, and the address is shown with its last part
    // masked.
    EXPECT_EQ(info, json::parse(R"({"rete":"127.0.0.x","stessaRete":true,"restaS":300,"collegati":0,"max":4})"));

    // Read before the approval, to compare with the value after it.
    const std::string dv_prima = dv(s, p);
    ASSERT_EQ(approva(s, p, l, "00112233445566aa").stato, 200);
    // All the new device needs comes through the wait: the package, the account it now belongs to
    // and the id it was given.
    EXPECT_EQ(corpo(attendi(s, l)), (json::value{{"stato", "approvato"},
                                                 {"pacchetto", pacchetto},
                                                 {"account", p.account},
                                                 {"dispositivo", "00112233445566aa"}}));
    // The link token is now the device's bearer token.
    auto io = corpo(s.chiedi("GET", "/v1/io", "", l.token));
    EXPECT_EQ(io.at("id").as_string(), p.account);
    EXPECT_EQ(io.at("dispositivo").as_string(), "00112233445566aa");
    EXPECT_NE(dv(s, p), dv_prima);

    auto lista = corpo(s.chiedi("GET", "/v1/dispositivi", "", p.token));
    EXPECT_EQ(lista.at("max").as_int64(), 4);
    // The approving device is not in the list, so there is one entry. The assertion stops the test
    // before the element is read if the list is empty.
    ASSERT_EQ(lista.at("dispositivi").as_array().size(), 1u);
    const auto& d = lista.at("dispositivi").as_array()[0].as_object();
    EXPECT_EQ(d.at("id").as_string(), "00112233445566aa");
    EXPECT_EQ(d.at("nome").as_string(), "Portatile");
    EXPECT_EQ(d.at("tipo").as_string(), "computer");
    // Creation and last use are equal because the clock stands still between the approval and the
    // request made with the link token.
    EXPECT_EQ(d.at("creato").as_int64(), s.ora());
    EXPECT_EQ(d.at("ultimo").as_int64(), s.ora());

    // The first decision wins.
    EXPECT_EQ(nega(s, p, l).stato, 409);
    EXPECT_EQ(approva(s, p, l, "00112233445566bb").stato, 409);
    EXPECT_EQ(corpo(attendi(s, l)).at("stato").as_string(), "approvato");

    // The server kept only the token's hash.
    const std::string dati = contenuto(s.dati()) + contenuto(s.dati().string() + "-wal");
    EXPECT_EQ(dati.find(l.token), std::string::npos);
    EXPECT_NE(dati.find("00112233445566aa"), std::string::npos);  // what was written is where we looked
}

TEST(ServerCollega, RefusalAndExpiry) {
    ProcessoServer s;
    Credenziali p = s.crea_account();
    // Two links open at once: one is decided before the expiry, the other is left alone, so the
    // same clock step shows both outcomes.
    Link negato = inizia(s), scaduto = inizia(s);
    ASSERT_EQ(nega(s, p, negato).stato, 200);
    EXPECT_EQ(corpo(attendi(s, negato)), json::parse(R"({"stato":"negato"})"));
    // A refusal is as final as an approval: a later approval gets 409 and creates no device.
    EXPECT_EQ(approva(s, p, negato, "00112233445566aa").stato, 409);

    // Moves to the exact end of the lifetime. A link begun at t is already expired at t + 300000,
    // so the last valid moment is one millisecond earlier.
    s.imposta_ora(s.ora() + durata_ms);
    // Once expired, an undecided link answers 410 to all four operations, for the new device and
    // the approving one alike.
    EXPECT_EQ(attendi(s, scaduto).stato, 410);
    EXPECT_EQ(s.chiedi("GET", "/v1/collega/info?cid=" + scaduto.cid, "", p.token).stato, 410);
    EXPECT_EQ(approva(s, p, scaduto, "00112233445566aa").stato, 410);
    EXPECT_EQ(nega(s, p, scaduto).stato, 410);
    // A decided link stays readable for the margin.
    EXPECT_EQ(corpo(attendi(s, negato)).at("stato").as_string(), "negato");
    // Now 900000 ms after the start, the lifetime plus the margin, where the decided link stops
    // being readable too.
    s.imposta_ora(s.ora() + margine_ms);
    EXPECT_EQ(attendi(s, negato).stato, 410);
    EXPECT_TRUE(elenco(s, p).empty());
}

TEST(ServerCollega, TheWaitIsWokenByTheDecision) {
    ProcessoServer s;
    Credenziali p = s.crea_account();
    Link l = inizia(s);
    RispostaGrezza risposta;
    std::thread attesa([&] { risposta = attendi(s, l, 50); });  // would wait 50 s without the wake-up
    // Gives the request time to reach the server and start waiting, so that the approval finds a
    // waiter to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(approva(s, p, l, "00112233445566aa").stato, 200);
    // The thread writes risposta, so it may be read only after the join.
    attesa.join();
    EXPECT_EQ(corpo(risposta).at("stato").as_string(), "approvato");
}

TEST(ServerCollega, AnApprovedDeviceThatNeverUsesItsTokenFreesItsSlot) {
    // With room for a single device, one approval is enough to fill the account.
    ProcessoServer s{OpzioniServer{.max_dispositivi = 1}};
    Credenziali p = s.crea_account();
    Link mai_usato = inizia(s);
    // Approved, but its token is deliberately not used: collegato() would use it and so keep the
    // device for good.
    ASSERT_EQ(approva(s, p, mai_usato, "00112233445566aa").stato, 200);
    Link secondo = inizia(s);
    auto info = corpo(s.chiedi("GET", "/v1/collega/info?cid=" + secondo.cid, "", p.token));
    // The unused device already counts against the limit, which is why the second approval is
    // refused.
    EXPECT_EQ(info.at("collegati").as_int64(), 1);
    EXPECT_EQ(info.at("max").as_int64(), 1);
    auto pieno = approva(s, p, secondo, "00112233445566bb");
    EXPECT_EQ(pieno.stato, 409);
    EXPECT_EQ(corpo(pieno).at("errore").as_string(),
              "Hai già 1 dispositivi collegati: scollegane uno per aggiungerne un altro.");

    // Past the link's expiry and the margin the unused device is gone, its token with it.
    s.imposta_ora(s.ora() + durata_ms + margine_ms);
    EXPECT_TRUE(elenco(s, p).empty());
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", mai_usato.token).stato, 401);

    // A device that used its token in time keeps its slot.
    Credenziali usato = collegato(s, p, "00112233445566cc");
    // The same step as before, now with a device that has used its token; only that use makes the
    // outcome differ.
    s.imposta_ora(s.ora() + durata_ms + margine_ms);
    EXPECT_EQ(elenco(s, p), std::vector<std::string>{"00112233445566cc"});
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", usato.token).stato, 200);
    // The link is new and the id is free, so the 409 can only come from the full account.
    EXPECT_EQ(approva(s, p, inizia(s), "00112233445566dd").stato, 409);
}

TEST(ServerDispositivi, RemovalRevokesTheTokenAndDropsQueueAndKeyPackages) {
    ProcessoServer s;
    Credenziali p = s.crea_account();
    Credenziali d1 = collegato(s, p, "00112233445566aa"), d2 = collegato(s, p, "00112233445566bb");
    // The expected order is both that of linking and that of the ids.
    EXPECT_EQ(elenco(s, d1), (std::vector<std::string>{"00112233445566aa", "00112233445566bb"}));
    // The key package and the message sent here give the removal something to drop; the checks
    // after the second linking look for leftovers of both.
    EXPECT_EQ(s.chiedi("POST", "/v1/keypackages", R"({"lista":["AQ=="]})", d2.token).stato, 200);
    EXPECT_EQ(s.chiedi("POST", "/v1/invia", json::serialize(json::object{{"a", json::array{p.account}}, {"dati", "AQ=="}}),
                       p.token)
                  .stato,
              200);

    // A linked device removes only itself; nobody removes the principal.
    EXPECT_EQ(s.chiedi("DELETE", "/v1/dispositivi/" + d2.dispositivo, "", d1.token).stato, 403);
    // "-" is the id of the principal device, so even its own token cannot remove it here.
    EXPECT_EQ(s.chiedi("DELETE", "/v1/dispositivi/-", "", p.token).stato, 400);
    // Upper-case hexadecimal is a malformed id and gets 400, although the lower-case one exists; a
    // well-formed id that nobody has gets 404.
    EXPECT_EQ(s.chiedi("DELETE", "/v1/dispositivi/00112233445566AA", "", p.token).stato, 400);
    EXPECT_EQ(s.chiedi("DELETE", "/v1/dispositivi/ffffffffffffffff", "", p.token).stato, 404);

    // Removal has to change the "dv" value just as approval does.
    const std::string dv_prima = dv(s, p);
    EXPECT_EQ(s.chiedi("DELETE", "/v1/dispositivi/" + d2.dispositivo, "", p.token).stato, 200);
    EXPECT_NE(dv(s, p), dv_prima);
    // The token stops working with the removal itself, without waiting for any expiry.
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", d2.token).stato, 401);
    EXPECT_EQ(elenco(s, p), std::vector<std::string>{"00112233445566aa"});
    EXPECT_EQ(s.chiedi("GET", "/v1/keypackages/" + p.account + "?disp=" + d2.dispositivo + "&n=1", "", p.token).stato,
              404);
    // Its id may come back with a new link: nothing of the old device is left.
    Credenziali di_nuovo = collegato(s, p, d2.dispositivo);
    // The same id is linked again on purpose: rows left under it would show up as the new device's
    // queue or key packages.
    EXPECT_EQ(corpo(s.chiedi("GET", "/v1/coda", "", di_nuovo.token)).at("messaggi").as_array().size(), 0u);
    EXPECT_EQ(corpo(s.chiedi("GET", "/v1/io", "", di_nuovo.token)).at("keyPackage").as_int64(), 0);

    // A linked device may remove itself with its own token, which is dead from then on.
    EXPECT_EQ(s.chiedi("DELETE", "/v1/dispositivi/" + d1.dispositivo, "", d1.token).stato, 200);
    EXPECT_EQ(s.chiedi("GET", "/v1/io", "", d1.token).stato, 401);
}

TEST(ServerCollega, BadRequestsAreRefused) {
    ProcessoServer s;
    Credenziali p = s.crea_account();
    // A valid token of a linked device: it tells 403, known but not allowed, from 401, not known,
    // in the cases below.
    Credenziali d = collegato(s, p, "00112233445566aa");
    Link l = inizia(s);
    const std::string hash_usato = cripto::to_hex(cripto::sha256(cripto::as_bytes(l.token)));
    // Starts from an approval that would be valid and replaces only the given fields, so each
    // refusal comes from the field under test. For instance {{"tipo", "x"}} leaves the cid, id,
    // name and package correct.
    auto approvazione = [&](json::object campi) {
        json::object o{{"cid", l.cid}, {"dispositivo", "00112233445566bb"}, {"nome", "Portatile"},
                       {"tipo", "computer"}, {"pacchetto", pacchetto}};
        for (auto& [k, v] : campi) o[k] = v;
        return json::serialize(o);
    };
    struct Caso {
        std::string metodo, percorso, corpo, token;
        int stato;
    };
    // The token hash must be 64 lower-case digits and not in use, and waiting takes the link's own
    // token: even a linked device's valid one gets 401. Names are refused when blank, 41
    // characters long, or holding a line break, the right-to-left override U+202E or the control
    // character U+0085. The id ending in "aa" is well formed but taken, hence 409 and not 400.
    const std::vector<Caso> casi = {
        {"POST", "/v1/collega/inizia", "{}", "", 400},
        {"POST", "/v1/collega/inizia", R"({"tokenHash":")" + std::string(64, 'A') + R"("})", "", 400},
        {"POST", "/v1/collega/inizia", R"({"tokenHash":")" + std::string(63, 'a') + R"("})", "", 400},
        {"POST", "/v1/collega/inizia", R"({"tokenHash":")" + hash_usato + R"("})", "", 409},
        {"GET", "/v1/collega/inizia", "", "", 405},
        {"GET", "/v1/collega/attendi", "", l.token, 400},
        {"GET", "/v1/collega/attendi?cid=" + l.cid.substr(1), "", l.token, 400},
        {"GET", "/v1/collega/attendi?cid=" + std::string(32, 'f'), "", l.token, 404},
        {"GET", "/v1/collega/attendi?cid=" + l.cid, "", "", 401},
        {"GET", "/v1/collega/attendi?cid=" + l.cid, "", d.token, 401},
        {"GET", "/v1/collega/attendi?cid=" + l.cid + "&attendi=x", "", l.token, 400},
        {"GET", "/v1/collega/info?cid=" + l.cid, "", "", 401},
        {"GET", "/v1/collega/info?cid=" + l.cid, "", d.token, 403},
        {"GET", "/v1/collega/info?cid=../x", "", p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({}), d.token, 403},
        {"POST", "/v1/collega/nega", approvazione({}), d.token, 403},
        {"POST", "/v1/collega/approva", approvazione({{"cid", 7}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"dispositivo", "-"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"dispositivo", "00112233445566BB"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"dispositivo", "00112233445566aa"}}), p.token, 409},
        {"POST", "/v1/collega/approva", approvazione({{"nome", ""}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"nome", "   "}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"nome", std::string(41, 'n')}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"nome", "due\nrighe"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"nome", "foto\xe2\x80\xaegpj.exe"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"nome", "C1\xc2\x85"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"tipo", "x"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"tipo", "a:b"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"tipo", std::string(21, 't')}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"pacchetto", "!!"}}), p.token, 400},
        {"POST", "/v1/collega/approva", approvazione({{"pacchetto", "AQID"}}), p.token, 400},
        {"GET", "/v1/dispositivi", "", "", 401},
        {"POST", "/v1/dispositivi", "{}", p.token, 405},
    };
    for (const auto& c : casi) {
        auto r = s.chiedi(c.metodo, c.percorso, c.corpo, c.token);
        EXPECT_EQ(r.stato, c.stato) << c.metodo << " " << c.percorso << " " << c.corpo;
        // Each refusal must also carry an "errore" text, those for a wrong method included.
        EXPECT_TRUE(json::parse(r.corpo).at("errore").is_string()) << c.percorso;
    }
    // None of that decided the link.
    EXPECT_EQ(corpo(attendi(s, l)).at("stato").as_string(), "attesa");
    EXPECT_EQ(elenco(s, p), std::vector<std::string>{"00112233445566aa"});
}
