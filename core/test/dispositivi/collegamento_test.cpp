// The new device's side of linking against a scripted server: what it sends, how long it
// asks to wait, and which link packages it refuses.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "archivio/file_set.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "dispositivi/pacchetto_collega.h"
#include "dispositivi/qr_collega.h"
#include "dispositivi/stato_copiato.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "server_finto.h"

namespace {

namespace json = boost::json;

// 32 lower-case hexadecimal characters, the form collega_inizia accepts. The same id goes into the
// QR and the wait URL, and is the associated data the package is sealed with.
const std::string cid = "00112233445566778899aabbccddeeff";
const std::string account = "0123456789abcdef";
const std::string dispositivo = "a1b2c3d4e5f60718";

// A new device with its own storage and scripted server. The core is given the addresses of file
// and server, so it is declared after them: members are destroyed in reverse order and the core
// goes first.
struct Banco {
    archivio::FileSet file;
    ServerFinto server;
    std::unique_ptr<Nucleo> nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&file, nullptr, nullptr, &server});

    // Commands take and return JSON text. A refused command comes back as an object with "errore",
    // so the tests compare replies and don't expect exceptions.
    json::value comando(const char* nome, const json::object& dati = {}) {
        return json::parse(nucleo->comando(nome, json::serialize(dati)));
    }
    json::value stato() { return json::parse(nucleo->stato()); }
    // Starts a link and returns what a principal would read from the QR. The server's answer has
    // to be queued before the command runs, because the command sends its request at once. If the
    // command fails there is no "qr" and at() throws, which ends the test.
    collega::RichiestaCollega inizia(const json::object& dati = {}) {
        server.risposte.push_back({200, R"({"cid":")" + cid + R"(","scadeS":300})"});
        auto r = comando("collega_inizia", dati);
        return collega::leggi_qr(std::string(r.at("qr").as_string()));
    }
    // The token is not in the QR fields the tests read, so it is taken from the session state,
    // under the core's lock, and copied out as a string before the lock is released. It needs a
    // link under way: without one, collega holds nothing to read.
    std::string token_del_collegamento() {
        return nucleo->con_blocco([](Sessione& s) { return std::string(s.stato().collega->at("token").as_string()); });
    }
};

// The principal, as far as the package goes: the account key signs the device certificate.
struct Principale {
    cripto::KeyPair conto = cripto::ed25519_generate();

    // The signature covers the account, the device id and the device's signing key together, so a
    // certificate can't be moved to another device or key. The parameters let a test sign for the
    // wrong one on purpose.
    std::string certificato(const std::string& dev, cripto::ByteView chiave_firma) const {
        return cripto::to_hex(
            cripto::ed25519_sign(conto.private_key, identita::messaggio_certificato(account, dev, chiave_firma)));
    }
    // Builds the server's "approvato" answer around a sealed package that is right by default. A
    // caller spoils one part at a time: contenuto replaces fields inside the package, aad changes
    // the link it is sealed for, and dev_server changes only the device id the server states
    // outside the seal.
    std::string risposta(const collega::RichiestaCollega& qr, json::object contenuto, const std::string& aad = cid,
                         const std::string& dev_server = dispositivo) const {
        json::object pacchetto{{"v", 1},
                               {"account", account},
                               {"dispositivo", dispositivo},
                               {"certificato", certificato(dispositivo, qr.chiave_firma)},
                               {"chiave_account", cripto::to_hex(conto.public_key)},
                               {"stato", json::object{{"id", account}, {"chat", json::object{{"x", json::object{{"id", "x"}}}}}}}};
        // The replacement happens before sealing, so an altered package still decrypts and reaches
        // the checks on its contents.
        for (auto& [k, v] : contenuto) pacchetto[k] = v;
        return json::serialize(json::object{
            {"stato", "approvato"},
            {"pacchetto", collega::sigilla(pacchetto, qr.chiave_hpke, aad, cripto::system_random())},
            {"account", account},
            {"dispositivo", dev_server}});
    }
};

TEST(Collegamento, InizioMandaSoloLImprontaDelToken) {
    Banco b;
    // An empty name and a kind of one character are not refused: they become the defaults expected
    // below.
    const auto qr = b.inizia({{"nome", ""}, {"tipo", "x"}});
    EXPECT_EQ(qr.cid, cid);
    EXPECT_EQ(qr.nome, "Dispositivo");
    EXPECT_EQ(qr.tipo, "telefono");
    const auto& r = b.server.ricevute.at(0);
    EXPECT_EQ(r.url, "http://server.example/v1/collega/inizia");
    EXPECT_TRUE(std::none_of(r.intestazioni.begin(), r.intestazioni.end(),
                             [](const auto& h) { return h.first == "Authorization"; }));
    // The server gets the SHA-256 of the token's 64 characters as text, not of the bytes they
    // might encode. Comparing the whole body also proves that nothing else is sent, the token
    // included.
    const std::string token = b.token_del_collegamento();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(b.server.corpo(0),
              (json::value{{"tokenHash", cripto::to_hex(cripto::sha256(cripto::as_bytes(token)))}}));
    auto st = b.stato();
    EXPECT_EQ(st.at("registrato"), false);
    EXPECT_EQ(st.at("collegaInCorso"), true);
    // The QR's signing key is the key store's new identity.
    b.nucleo->con_blocco([&](Sessione& s) { EXPECT_EQ(*s.stato().firma_pub, qr.chiave_firma); });

    struct Caso {
        const char* risposta;
        const char* errore;
    } casi[] = {
        {R"({"scadeS":300})", "risposta senza cid"},
        {R"({"cid":"../../v1/io","scadeS":300})", "risposta del server non valida"},
        {R"({"cid":"00112233445566778899AABBCCDDEEFF"})", "risposta del server non valida"},
    };
    // These answers all have status 200, so the refusal comes from looking at the cid itself. One
    // shaped like a path is refused because the cid ends up in a request URL. Upper-case
    // hexadecimal is refused here too, although leggi_qr accepts it and lowers it.
    for (const auto& c : casi) {
        b.server.risposte.push_back({200, c.risposta});
        EXPECT_EQ(b.comando("collega_inizia").at("errore"), c.errore) << c.risposta;
    }
    // The failures left the link under way as it was.
    EXPECT_EQ(b.token_del_collegamento(), token);
}

TEST(Collegamento, AttesaChiestaAlServer) {
    Banco b;
    b.inizia();
    const std::string token = b.token_del_collegamento();
    // The wait is 20 seconds unless an integer is given, and an integer is held between 0 and 25:
    // 60 becomes 25 and -3 becomes 0. The text "7" and the fraction 1.5 are not integers and give
    // 20. The largest unsigned 64-bit number must give 25; read as signed it would turn into -1
    // and give 0.
    struct Caso {
        json::object dati;
        std::string secondi;
    } casi[] = {
        {{}, "20"}, {{{"attesa", 60}}, "25"}, {{{"attesa", 7}}, "7"}, {{{"attesa", "7"}}, "20"},
        {{{"attesa", -3}}, "0"}, {{{"attesa", 1.5}}, "20"}, {{{"attesa", 18446744073709551615ull}}, "25"},
    };
    for (const auto& c : casi) {
        b.server.risposte.push_back({200, R"({"stato":"attesa"})"});
        EXPECT_EQ(b.comando("collega_attendi", c.dati), json::parse(R"({"stato":"attesa"})"));
        const auto& r = b.server.ricevute.back();
        EXPECT_EQ(r.url, "http://server.example/v1/collega/attendi?cid=" + cid + "&attendi=" + c.secondi);
        // Here the token itself is sent, as the bearer credential, while the start request carried
        // only its hash. It stays the same from one wait to the next.
        EXPECT_EQ(r.intestazioni, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + token}}));
    }
    // An unknown state in a 200 answer is reported with stato 0, whereas an HTTP failure passes on
    // the server's text and status. Neither ends the link, so the device can ask again.
    b.server.risposte.push_back({200, R"({"stato":"boh"})"});
    EXPECT_EQ(b.comando("collega_attendi"), json::parse(R"({"errore":"risposta non valida","stato":0})"));
    b.server.risposte.push_back({500, R"({"errore":"guasto"})"});
    EXPECT_EQ(b.comando("collega_attendi"), json::parse(R"({"errore":"guasto","stato":500})"));
    EXPECT_EQ(b.stato().at("collegaInCorso"), true);
}

TEST(Collegamento, NegatoOScadutoLascianoIlDispositivoScollegato) {
    // For 404 and 410 the status alone decides: the first has an unrelated error text and the
    // second no body at all, yet both read as "scaduto".
    for (const auto& [stato, corpo, atteso] : std::vector<std::tuple<std::uint16_t, std::string, std::string>>{
             {200, R"({"stato":"negato"})", "negato"}, {404, R"({"errore":"x"})", "scaduto"}, {410, "", "scaduto"}}) {
        Banco b;
        b.inizia();
        b.server.risposte.push_back({stato, corpo});
        EXPECT_EQ(b.comando("collega_attendi", {{"attesa", 0}}).at("stato"), json::value(atteso));
        auto st = b.stato();
        EXPECT_EQ(st.at("collegaInCorso"), false);
        EXPECT_EQ(st.at("registrato"), false);
        // The link has been dropped, so asking again is refused with the core's own error; no
        // further answer is queued for it.
        EXPECT_EQ(b.comando("collega_attendi"),
                  json::parse(R"({"errore":"Nessun collegamento in corso","stato":400})"));
    }
}

TEST(Collegamento, PacchettiRifiutati) {
    Principale p;
    Banco b;
    // One QR serves for the whole test, because a refused package must leave the link, its keys
    // and its token in place.
    const auto qr = b.inizia();
    const std::string altro = "ffffffffffffffff";
    // The cases follow the order of the checks. The first two fail before decryption: one is not
    // base64, the other decodes to 47 bytes, too few for a package. A package sealed for another
    // cid doesn't decrypt. Then the ids inside must match those stated by the server, and "../x"
    // is refused even though both sides agree on it, so the form is checked as well. Last comes
    // the certificate, made for another device, for another signing key, or checked with another
    // account key.
    struct Caso {
        std::string risposta, errore;
    } casi[] = {
        {R"({"stato":"approvato","pacchetto":"non base64!","account":"x","dispositivo":"y"})", "pacchetto non valido"},
        {R"({"stato":"approvato","pacchetto":")" + cripto::to_base64(cripto::Bytes(47, 1)) + R"("})",
         "pacchetto non valido"},
        {p.risposta(qr, {}, "ffeeddccbbaa99887766554433221100"), "pacchetto non decifrabile"},
        {p.risposta(qr, {}, cid, altro), "pacchetto per un altro dispositivo"},
        {p.risposta(qr, {{"dispositivo", altro}}), "pacchetto per un altro dispositivo"},
        {p.risposta(qr, {{"account", "fedcba9876543210"}}), "pacchetto per un altro dispositivo"},
        {p.risposta(qr, {{"dispositivo", "../x"}}, cid, "../x"), "pacchetto per un altro dispositivo"},
        {p.risposta(qr, {{"certificato", p.certificato(altro, qr.chiave_firma)}}), "certificato del dispositivo non valido"},
        {p.risposta(qr, {{"certificato", p.certificato(dispositivo, cripto::Bytes(32, 9))}}),
         "certificato del dispositivo non valido"},
        {p.risposta(qr, {{"chiave_account", cripto::to_hex(cripto::ed25519_generate().public_key)}}),
         "certificato del dispositivo non valido"},
    };
    for (const auto& c : casi) {
        b.server.risposte.push_back({200, c.risposta});
        EXPECT_EQ(b.comando("collega_attendi", {{"attesa", 0}}), (json::value{{"errore", c.errore}, {"stato", 0}}))
            << c.risposta;
        // A refusal must store nothing of the package: the device is still unregistered and still
        // waiting.
        auto st = b.stato();
        EXPECT_EQ(st.at("registrato"), false);
        EXPECT_EQ(st.at("collegaInCorso"), true);
    }

    // The right package links the device and publishes its key packages with the link token.
    b.server.risposte.push_back({200, p.risposta(qr, {})});
    // The second answer is for the upload of key packages, which the same command sends after
    // accepting the package.
    b.server.risposte.push_back({200, R"({"ok":true})"});
    EXPECT_EQ(b.comando("collega_attendi", {{"attesa", 0}}),
              json::parse(R"({"stato":"approvato","collegato":true,"chat":1})"));
    const auto& pubblicati = b.server.ricevute.back();
    EXPECT_EQ(pubblicati.url, "http://server.example/v1/keypackages");
    EXPECT_EQ(b.server.corpo(b.server.ricevute.size() - 1).at("lista").as_array().size(), 30u);
    auto st = b.stato();
    EXPECT_EQ(st.at("registrato"), true);
    EXPECT_EQ(st.at("principale"), false);
    EXPECT_EQ(st.at("dispositivo"), json::value(dispositivo));
    EXPECT_EQ(st.at("id"), json::value(account));
    EXPECT_EQ(st.at("collegaInCorso"), false);
    // The account key comes from the package and is kept for later use. The package's chat had no
    // "gruppi" field, and the stored chat gets an empty one.
    b.nucleo->con_blocco([&](Sessione& s) {
        EXPECT_EQ(*s.stato().chiave_account, p.conto.public_key);
        EXPECT_EQ(s.stato().chat.at("x").at("gruppi"), json::array{});
    });
}

TEST(Collegamento, CosaNonFaUnDispositivoCollegato) {
    Principale p;
    Banco b;
    const auto qr = b.inizia();
    b.server.risposte.push_back({200, p.risposta(qr, {})});
    b.server.risposte.push_back({200, R"({"ok":true})"});
    ASSERT_EQ(b.comando("collega_attendi", {{"attesa", 0}}).at("stato"), "approvato");
    // The count is taken after linking, so that the comparison further down shows that none of the
    // refused commands reached the server.
    const std::size_t richieste = b.server.ricevute.size();

    const std::string un_qr = collega::scrivi_qr(qr);
    // Status 403 marks what only the principal may do, and 400 a request that is wrong in itself.
    // For scollega the form of the id is checked first: "-" and a path give 400, while a
    // well-formed id of another device gives 403.
    struct Caso {
        const char* comando;
        json::object dati;
        const char* errore;
        int stato;
    } casi[] = {
        {"collega_inizia", {}, "Questo dispositivo è già collegato a un account", 400},
        {"collega_leggi", {{"qr", un_qr}}, "I dispositivi si collegano dal telefono principale.", 403},
        {"collega_approva", {{"qr", un_qr}}, "I dispositivi si collegano dal telefono principale.", 403},
        {"collega_nega", {{"qr", un_qr}}, "I dispositivi si collegano dal telefono principale.", 403},
        {"scollega", {{"id", "ffffffffffffffff"}}, "Gli altri dispositivi si scollegano dal telefono principale.", 403},
        {"scollega", {{"id", "-"}}, "dispositivo non valido", 400},
        {"scollega", {{"id", "../../v1/io"}}, "dispositivo non valido", 400},
    };
    for (const auto& c : casi)
        EXPECT_EQ(b.comando(c.comando, c.dati), (json::value{{"errore", c.errore}, {"stato", c.stato}})) << c.comando;
    EXPECT_EQ(b.server.ricevute.size(), richieste);
    // Completing with nothing pending is not an error; it reports zero left and zero under way.
    EXPECT_EQ(b.comando("collega_completa"), json::parse(R"({"restanti":0,"inCorso":0})"));
}

}  // namespace
