// Safety numbers and key changes over a real orvena-server: both sides see the same
// number, a contact who registers again with a new key is flagged at the next pass, and
// a key package a server substituted is caught where it enters.
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "mls/key_package.h"
#include "processo_server.h"
#include "profilo_mls/identita_mls.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

// Searched for as a substring, so the tests leave open whatever the chat line says before these
// words, such as the contact's name.
constexpr const char* riga_cambio = "è cambiato (nuovo telefono o reinstallazione).";

// The real transport, except that one account's key packages come back forged: the
// account's id with another signing key, as a server that lies would hand them out.
struct HttpFalsario : trasporto::Http {
    // While this is empty every request goes to the real server, so registration and the first
    // chat in SetUp use genuine packages.
    std::string vittima;
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        // The "?" closes the id in the path, so another account whose id merely starts with the
        // same characters is not matched. All other traffic is forwarded untouched.
        if (vittima.empty() || r.metodo != "GET" || r.url.find("/v1/keypackages/" + vittima + "?") == std::string::npos)
            return trasporto::http_di_sistema().invia(r);
        archivio::StatoNucleo finto;
        finto.id = vittima;
        // A fresh random seed for each forged answer keeps the package from carrying the key A
        // already knows, while the credential still names the victim.
        const auto seme = cripto::system_random().bytes(32);
        const auto adesso = static_cast<std::uint64_t>(std::time(nullptr));
        // Valid from a minute ago until a day ahead, in seconds: at 1000000 the range is 999940 to
        // 1086400. The minute behind absorbs small clock differences.
        const auto kp = mls::crea_key_package(identita::credenziale(finto), seme, {adesso - 60, adesso + 86400},
                                              cripto::system_random());
        const std::string corpo = json::serialize(
            json::object{{"kps", json::array{json::object{{"kp", cripto::to_base64(mls::codifica(kp.kp))}, {"d", "-"}}}}});
        trasporto::Risposta out;
        out.stato = 200;
        out.corpo.assign(corpo.begin(), corpo.end());
        return out;
    }
};

class SicurezzaE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    // Declared before the phones because members are destroyed in reverse order: phone A holds a
    // pointer to this transport, and both phones need the server.
    HttpFalsario rete_a;
    std::unique_ptr<Telefono> a, b;

    void SetUp() override {
        a = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000801", &rete_a);
        b = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000802");
        ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
        ok(comando(*a->nucleo, "invia_testo", {{"chat", b->id}, {"testo", "ciao"}}));
        // B's pass takes in A's first message, so both sides hold the chat before a test asks
        // either of them for its code.
        ok(chiama(*b->nucleo, "sincronizza", {0}));
    }
    // The chat's record without its messages, and its last line.
    static std::pair<json::object, std::string> chat_di(Telefono& t, const std::string& id) {
        std::pair<json::object, std::string> out;
        t.con_sessione([&](Sessione& s) {
            out.first = s.stato().chat.at(id).as_object();
            // Refers into the copied record, so the text must be taken before the messages are
            // erased below. The chat needs at least one message, since back() on an empty array is
            // undefined.
            const auto& m = out.first.at("messaggi").as_array();
            out.second = std::string(m.back().at("testo").as_string());
            out.first.erase("messaggi");
        });
        return out;
    }
};

TEST_F(SicurezzaE2e, INumeriCoincidonoEIlCodiceLettoSegnaLaChat) {
    const auto da_a = ok(chiama(*a->nucleo, "codice_verifica", {b->id}));
    const auto da_b = ok(chiama(*b->nucleo, "codice_verifica", {a->id}));
    EXPECT_EQ(da_a.at("numero"), da_b.at("numero"));
    EXPECT_EQ(da_a.at("numero").as_string().size(), 71u);  // 12 groups of 5 and 11 spaces
    EXPECT_EQ(da_a.at("verificato"), false);
    // A code that does not match is a normal answer with "coincide" false, not an error; ok()
    // would fail the test on an error.
    EXPECT_EQ(ok(chiama(*a->nucleo, "verifica_codice", {b->id, "DIVODIDIRA:V1:00"})).at("coincide"), false);
    // Trailing blanks and a newline must not spoil a match with the code B shows.
    const std::string letto = std::string(da_b.at("qr").as_string()) + "  \n";
    EXPECT_EQ(ok(chiama(*a->nucleo, "verifica_codice", {b->id, letto})).at("coincide"), true);
    const auto [chat, riga] = chat_di(*a, b->id);
    EXPECT_EQ(chat.at("verificato"), true);
    EXPECT_EQ(riga, "Hai verificato il codice di sicurezza di Bruno.");
    EXPECT_EQ(ok(chiama(*a->nucleo, "numero_sicurezza", {b->id})).at("numero"), da_a.at("numero"));

    ok(chiama(*a->nucleo, "crea_gruppo", {"Gita", json::serialize(json::array{b->id})}));
    EXPECT_EQ(errore(chiama(*a->nucleo, "codice_verifica", {"nessuna"})), "chat non trovata");
    std::string gruppo;
    // The group's id is found by its prefix in the stored chats; only one group has been created,
    // so there is one candidate.
    a->con_sessione([&](Sessione& s) {
        for (const auto& [id, c] : std::as_const(s.stato().chat))
            if (id.starts_with("g:")) gruppo = std::string(id);
    });
    EXPECT_EQ(errore(chiama(*a->nucleo, "codice_verifica", {gruppo})), "Il codice di sicurezza si confronta nelle chat a due");
}

TEST_F(SicurezzaE2e, UnContattoConUnaChiaveNuovaVieneSegnalatoAlPassoDopo) {
    const auto prima = ok(chiama(*a->nucleo, "codice_verifica", {b->id})).at("numero");
    // The chat is verified first, so that "verificato" being false later shows the new key
    // withdrew it, not that it was never set.
    ok(chiama(*a->nucleo, "verifica_codice", {b->id, ok(chiama(*b->nucleo, "codice_verifica", {a->id})).at("qr")}));
    // B registers the same number again on a new phone: same account, new identity key.
    Telefono nuovo_b(server.url(), server.file_sms(), "+393330000802");
    // A different id would make this a stranger and not a changed key, and the checks below would
    // mean nothing.
    ASSERT_EQ(nuovo_b.id, b->id);
    ok(chiama(*nuovo_b.nucleo, "apri_chat", {a->id, "Ada"}));
    ok(chiama(*a->nucleo, "sincronizza", {0}));
    const auto [chat, riga] = chat_di(*a, b->id);
    EXPECT_EQ(chat.at("avviso_chiave"), true);
    EXPECT_EQ(chat.at("verificato"), false);
    EXPECT_NE(riga.find(riga_cambio), std::string::npos) << riga;
    const auto dopo = ok(chiama(*a->nucleo, "codice_verifica", {b->id}));
    EXPECT_NE(dopo.at("numero"), prima);
    // The old key and the new one both count as seen.
    EXPECT_EQ(dopo.at("chiaviViste"), 2);
}

TEST_F(SicurezzaE2e, UnPacchettoFalsificatoDalServerVieneScoperto) {
    // Set only after SetUp, when A has already met B's real key and has something to compare the
    // forged one with.
    rete_a.vittima = b->id;
    // Creating the group makes A fetch a package for B. The warning is then expected in the
    // existing two-person chat, with no synchronisation in between.
    ok(chiama(*a->nucleo, "crea_gruppo", {"Gita", json::serialize(json::array{b->id})}));
    const auto [chat, riga] = chat_di(*a, b->id);
    EXPECT_EQ(chat.at("avviso_chiave"), true);
    EXPECT_NE(riga.find(riga_cambio), std::string::npos) << riga;
}

}  // namespace
