// What registration sends and keeps, against a recording stand-in for the server.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "archivio/file_set.h"
#include "nucleo/nucleo.h"
#include "nucleo/operazioni.h"
#include "profilo_mls/identita_mls.h"
#include "server_finto.h"

namespace {

namespace json = boost::json;

// The order of the members matters: the nucleus receives pointers to the file set and the server,
// so they are declared first and thus built before it and destroyed after it.
struct Banco {
    archivio::FileSet file;
    ServerFinto server;
    std::unique_ptr<Nucleo> nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&file, nullptr, nullptr, &server});

    // Calls a method the way a client would, with its arguments as JSON text. Parsing the reply
    // lets the tests compare values without depending on the order of keys. The method name must
    // exist, since the lookup result is dereferenced directly.
    json::value tipizzato(std::string_view metodo, const json::array& args) {
        return json::parse(trova_metodo_tipizzato(metodo)->esegui(*nucleo, Argomenti(json::serialize(args))));
    }
};

TEST(Registrazione, RichiestaDelCodice) {
    Banco b;
    // One reply is queued for each request expected to reach the server.
    b.server.risposte = {{200, R"({"ok":true})"}, {200, R"({"ok":true})"}};
    // The difficulty of 0 gives nonce 0, which is sent as the string "0". An attestation that does
    // not parse as JSON is sent as null, while the second call shows valid JSON embedded as an
    // object.
    auto r = b.tipizzato("richiedi_codice", {"0039 333 1234567", "sfida", 0, "non json"});
    EXPECT_EQ(r, json::parse(R"({"ok":true,"numero":"+393331234567"})"));
    EXPECT_EQ(b.server.ricevute[0].url, "http://server.example/v1/verifica/invia");
    EXPECT_EQ(b.server.corpo(0),
              json::parse(R"({"numero":"+393331234567","sfida":"sfida","prova":"0","attestazione":null})"));
    b.tipizzato("richiedi_codice", {"+393331234567", "sfida", 0, R"({"x":1})"});
    EXPECT_EQ(b.server.corpo(1).at("attestazione"), json::parse(R"({"x":1})"));

    // Refused here, before any request.
    EXPECT_EQ(b.tipizzato("richiedi_codice", {"+393331234567", "s", 29}),
              json::parse(R"({"errore":"verifica non valida","stato":400})"));
    EXPECT_EQ(b.tipizzato("richiedi_codice", {"12", "s", 0}), json::parse(R"({"errore":"Numero non valido","stato":400})"));
    // Still two requests: the difficulty of 29 and the short number were both answered locally.
    EXPECT_EQ(b.server.ricevute.size(), 2u);
}

TEST(Registrazione, UnaConfermaIncompletaNonToccaLAccountPresente) {
    Banco b;
    // The first reply confirms the account and the second answers the upload of 30 entries that
    // follows it.
    b.server.risposte = {{200, R"({"id":"0123456789abcdef","token":"t1","nuovo":true})"}, {200, "{}"}};
    // The inputs are cleaned before sending: spaces around the code are trimmed, and the user name
    // loses its spaces and leading @ signs and becomes lowercase.
    auto prima = b.tipizzato("conferma_codice", {"+393331234567", " 123456 ", nullptr, " @@Ada ", "Ada"});
    ASSERT_EQ(prima.at("ok"), true) << prima;
    EXPECT_EQ(b.server.corpo(0), json::parse(R"({"numero":"+393331234567","codice":"123456","pin":null,"nomeUtente":"ada"})"));
    EXPECT_EQ(b.server.corpo(1).at("lista").as_array().size(), 30u);
    // Collects the changes made by the successful registration, so that the checks in the loop see
    // only what a failed confirmation would write.
    const auto archivio = b.file.cambiati();

    // The replies lack the id, lack the token, or are not an object at all. Each arrives with
    // status 200, so the content must be checked before anything is stored.
    for (const char* risposta : {R"({"token":"t2"})", R"({"id":"fedcba9876543210"})", "[]"}) {
        b.server.risposte = {{200, risposta}};
        auto r = b.tipizzato("conferma_codice", {"+393339999999", "1", nullptr, nullptr, nullptr});
        EXPECT_EQ(r.at("stato"), 0) << risposta;
        EXPECT_TRUE(b.file.cambiati().empty()) << risposta;
    }
    // Both the id and the number must be those of the first registration, although the failed
    // attempts used another number.
    auto stato = json::parse(b.nucleo->stato());
    EXPECT_EQ(stato.at("id"), "0123456789abcdef");
    EXPECT_EQ(stato.at("numero"), "+393331234567");
    // The signing seed is checked too, because losing it would leave the account in place but
    // unable to sign as the same member.
    b.nucleo->bloccato([](Sessione& s) -> json::value {
        EXPECT_TRUE(identita::ha_seme_firma(s.mls()));
        return nullptr;
    });
}

TEST(Registrazione, IlNumeroSiCambiaDalPrincipale) {
    Banco b;
    // The state must be in the file set before the nucleus is opened again, since the one built by
    // Banco started without it. The device id in it is what marks this as a linked device.
    b.file.importa("stato.bin", cripto::to_bytes(R"({"id":"a","token":"t","dispositivo":"00112233445566ff"})"));
    b.nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&b.file, nullptr, nullptr, &b.server});
    EXPECT_EQ(json::parse(b.nucleo->comando("cambia_numero", R"({"numero":"3331234567","codice":"1"})")),
              json::parse(R"({"errore":"Il numero si cambia dal telefono principale.","stato":400})"));
    EXPECT_EQ(json::parse(trova_metodo("elimina_account")->esegui(*b.nucleo, Argomenti(R"(["1"])"))).at("stato"), 403);
    // Changing the number and deleting the account are both refused before any request goes out.
    EXPECT_TRUE(b.server.ricevute.empty());
}

}  // namespace
