// Contacts over a real orvena-server: the directory, the address-book match, the photo and
// its audience, blocks enforced by the server, presence and its expiry, the group rule,
// and a linked computer's profile change reaching the phone.
#include <gtest/gtest.h>

#include "contatti/regole.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "processo_server.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

// The real transport, counting requests by method and path.
struct HttpContato : trasporto::Http {
    // Keys look like "POST /v1/rubrica", without the query. Reading a missing key with operator[]
    // gives 0, so a request that was not made fails the comparison instead of throwing. Counts
    // build up over the whole test and are not reset between steps.
    std::map<std::string, int> conteggio;
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        // Every address sent through here must contain "/v1/". Without it find returns npos and
        // substr throws std::out_of_range.
        const std::string path = r.url.substr(r.url.find("/v1/"));
        // The query is cut off, so "/v1/coda?attendi=0" is counted as "/v1/coda". With no '?' find
        // returns npos and the whole path stays. Counting comes before sending, so a request that
        // then fails is counted too.
        ++conteggio[r.metodo + " " + path.substr(0, path.find('?'))];
        return trasporto::http_di_sistema().invia(r);
    }
};

// GoogleTest builds a new fixture for each test, so server, accounts and counts start afresh. The
// order of the fields matters: A holds pointers to rete_a and orologio_a, which are declared
// before the phones and so are destroyed after them, and the server goes last.
class ContattiE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    HttpContato rete_a;
    // A's time moves only when a test changes t. The server has a clock of its own, moved with
    // imposta_ora, so the two can be set apart.
    OrologioFermo orologio_a;
    std::unique_ptr<Telefono> a, b;

    void SetUp() override {
        // A alone gets the counting transport and the fixed clock. B is given null for both, so
        // its requests do not appear in conteggio.
        a = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000701", &rete_a, &orologio_a);
        // The user name is registered with capitals, while the tests read it back as "userb".
        b = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000702", nullptr, nullptr, "UserB");
    }
    // Runs one pass and hands back its answer, so a test can also check fields such as "nuovi".
    static json::object sincronizza(Telefono& t) { return ok(chiama(*t.nucleo, "sincronizza", {0})).as_object(); }
    // A chat in which A wrote: B is A's contact, and A is B's once B has the chat.
    void parlano() {
        // The chat must exist before the message: invia_testo refers to it by its id, which in a
        // chat of two is the other account's id.
        ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
        ok(comando(*a->nucleo, "invia_testo", {{"chat", b->id}, {"testo", "ciao"}}));
        // Only B passes here. What B sends later stays in A's queue until the test synchronises A.
        sincronizza(*b);
    }
    // Gives 2006 bytes: a four-byte JPEG opening, 2000 copies of n and the two-byte end marker. It
    // carries the markers of the format but no real image, and a different n gives a different
    // picture.
    static cripto::Bytes jpeg(std::uint8_t n) {
        cripto::Bytes j{0xff, 0xd8, 0xff, 0xe0};
        j.insert(j.end(), 2000, n);
        j.insert(j.end(), {0xff, 0xd9});
        return j;
    }
};

// Names and numbers go through the same call, so each case checks both how the text is recognised
// and what comes back.
TEST_F(ContattiE2e, CercaPerNomeEPerNumero) {
    struct Caso {
        const char* testo;
        json::value id;  // null: an error
        const char* errore;
    };
    // The first two cases show that repeated @ signs, capitals, outer spaces and inner spaces are
    // ignored. The last two are neither a number nor a name and get the hint on what to write,
    // while a well-formed name nobody has gets "not found".
    const Caso casi[] = {
        {"@@UserB", json::value(b->id), ""},
        {" +39 333 000 0702 ", json::value(b->id), ""},
        {"@nessuno.qui", nullptr, "Nessun account con questo nome o numero"},
        {"12345-6", nullptr, "Scrivi un numero (+39…) o un nome utente"},
        {"ab", nullptr, "Scrivi un numero (+39…) o un nome utente"},
    };
    for (const auto& c : casi) {
        const auto r = chiama(*a->nucleo, "cerca", {c.testo});
        if (c.id.is_null()) {
            // An error answer has no id, name or number to compare, so the case ends here.
            EXPECT_EQ(errore(r), c.errore) << c.testo;
            continue;
        }
        EXPECT_EQ(ok(r).at("id"), c.id) << c.testo;
        EXPECT_EQ(r.at("nomeUtente"), "userb") << c.testo;
        // The number comes back only to someone who searched by number. A search by name, such as
        // "@@UserB", answers null and so does not reveal it.
        EXPECT_EQ(r.at("numero"), std::string(c.testo).starts_with("@") ? json::value(nullptr) : json::value("+393330000702"));
    }
}

TEST_F(ContattiE2e, LaRubricaVaAPrefissiESaltaIlMioNumero) {
    // The first two entries are written in different ways on purpose of the match: A's own number
    // with spaces, and B's without the +39 prefix. Both must be recognised as the full numbers.
    json::array rubrica{json::object{{"nome", "Io"}, {"numero", "+39 333 000 0701"}},
                        json::object{{"nome", "Bruno B."}, {"numero", "3330000702"}}};
    // Adds 2498 nameless entries with distinct numbers. The product is reduced first and 1000000
    // added after, so the last part keeps seven digits: i = 1 gives 1003917, and i = 2298 gives
    // 9001266 % 8999999 = 1267, hence 1001267.
    for (int i = 0; rubrica.size() < 2500; ++i)
        rubrica.push_back(json::object{{"nome", ""}, {"numero", "+39340" + std::to_string(1000000 + i * 3917 % 8999999)}});
    const auto r = ok(chiama(*a->nucleo, "trova_rubrica", {json::serialize(rubrica)}));
    // An address book this long goes out in three requests. This is checked before the second
    // match, whose requests would add to the same count.
    EXPECT_EQ(rete_a.conteggio["POST /v1/rubrica"], 3);
    // The total includes A's own number, though it shows up in neither of the two lists.
    EXPECT_EQ(r.at("contatti"), 2500);
    ASSERT_EQ(r.at("trovati").as_array().size(), 1u);
    EXPECT_EQ(r.at("trovati").at(0).at("id"), json::value(b->id));
    // The name is the one in A's address book, while the user name comes from the directory.
    EXPECT_EQ(r.at("trovati").at(0).at("nome"), "Bruno B.");
    EXPECT_EQ(r.at("trovati").at(0).at("nomeUtente"), "userb");
    EXPECT_TRUE(r.at("nuovi").as_array().empty());  // the very first match
    // 2500 entries less A's own number and B's leave 2498.
    EXPECT_EQ(r.at("nonIscritti").as_array().size(), 2498u);
    for (const auto& x : r.at("nonIscritti").as_array()) EXPECT_NE(x.at("numero"), "+393330000701");

    // Someone who arrives later is new at the next match.
    Telefono c(server.url(), server.file_sms(), "+393330000703");
    rubrica.push_back(json::object{{"nome", "Carla"}, {"numero", "+393330000703"}});
    // B is found again here but is not new, so "nuovi" holds C alone.
    const auto dopo = ok(chiama(*a->nucleo, "trova_rubrica", {json::serialize(rubrica)}));
    ASSERT_EQ(dopo.at("nuovi").as_array().size(), 1u);
    EXPECT_EQ(dopo.at("nuovi").at(0).at("id"), json::value(c.id));
    EXPECT_EQ(dopo.at("contatti"), 2501);
    // The argument must be a JSON array; a valid JSON object is refused.
    EXPECT_EQ(errore(chiama(*a->nucleo, "trova_rubrica", {"{}"})), "rubrica non valida");
}

TEST_F(ContattiE2e, LaFotoArrivaESeIlPubblicoSiRestringeCambiaChiave) {
    // Makes B one of A's contacts, which is what lets it see a photo kept for contacts.
    parlano();
    const auto foto = jpeg(7);
    // The short name of a photo is the first 12 hex digits, that is 6 bytes, of the SHA-256 of its
    // clear bytes.
    EXPECT_EQ(ok(chiama(*a->nucleo, "imposta_foto", {cripto::to_base64(foto)})).at("foto"),
              json::value(cripto::to_hex(cripto::sha256(foto)).substr(0, 12)));
    ok(chiama(*a->nucleo, "imposta_profilo", {"Ada", "al mare"}));
    // A single pass must bring B both the photo and the profile.
    sincronizza(*b);
    EXPECT_EQ(ok(chiama(*b->nucleo, "foto", {a->id})).at("dati"), json::value(cripto::to_base64(foto)));
    const auto voce = ok(chiama(*b->nucleo, "contatti", {})).at("contatti").at(0);
    // B never gave A a name, so this one can only come from the profile.
    EXPECT_EQ(voce.at("nome"), "Ada");
    // The chat named after A's id until now takes the profile's name.
    EXPECT_EQ(ok(chiama(*b->nucleo, "elenco_chat", {})).at("chat").at(0).at("nome"), "Ada");
    std::string vecchio;
    // Keeps the id of the uploaded file, to tell later whether a change of audience uploaded it
    // again.
    a->con_sessione([&](Sessione& s) { vecchio = s.stato().foto_mia->fid; });

    // From "contatti" to "tutti" is wider: same photo, same file.
    ok(chiama(*a->nucleo, "imposta_privacy", {R"({"foto":"tutti"})"}));
    std::string fid;
    a->con_sessione([&](Sessione& s) { fid = s.stato().foto_mia->fid; });
    EXPECT_EQ(fid, vecchio);
    // To "nessuno": uploaded again under a new key, the old file gone, B's copy deleted.
    ok(chiama(*a->nucleo, "imposta_privacy", {R"({"foto":"nessuno"})"}));
    // foto_mia must still be set with the audience at "nessuno": A keeps its own photo, and it is
    // dereferenced here.
    a->con_sessione([&](Sessione& s) { fid = s.stato().foto_mia->fid; });
    EXPECT_NE(fid, vecchio);
    // Asked with B's valid token, so the 404 is about the file and not about a missing login.
    EXPECT_EQ(server.chiedi("GET", "/v1/foto/" + vecchio, {}, b->token).stato, 404);
    sincronizza(*b);
    // No photo is an empty object, not an error.
    EXPECT_EQ(ok(chiama(*b->nucleo, "foto", {a->id})), json::object{});
    // "io" stands for the phone's own photo, which the narrower audience leaves in place.
    EXPECT_EQ(ok(chiama(*a->nucleo, "foto", {"io"})).at("dati"), json::value(cripto::to_base64(foto)));
    // Names of other files are not photos.
    for (const char* chi : {"../stato.bin", "io/../../gen", "g:zz"}) EXPECT_EQ(ok(chiama(*a->nucleo, "foto", {chi})), json::object{}) << chi;
}

TEST_F(ContattiE2e, EntrandoInUnGruppoFotoEInfoVannoSoloSeTuttiPossonoVederle) {
    Telefono c(server.url(), server.file_sms(), "+393330000703");
    const auto foto = jpeg(3);
    ok(chiama(*b->nucleo, "imposta_foto", {cripto::to_base64(foto)}));
    ok(chiama(*b->nucleo, "imposta_profilo", {"Bruno", "in gita"}));
    // What A knows of B: name and info line. The "-" marks an info line that never arrived, which
    // an empty string would confuse with one left blank.
    const auto di_b = [&] {
        std::pair<std::string, std::string> out;
        a->con_sessione([&](Sessione& s) {
            out.first = s.stato().profili[b->id];
            out.second = s.stato().info_contatti.contains(b->id) ? s.stato().info_contatti[b->id] : "-";
        });
        return out;
    };
    // B's photo and info are for its contacts, and it has none yet.
    ok(chiama(*a->nucleo, "crea_gruppo", {"Gita", json::serialize(json::array{b->id, c.id})}));
    // The order matters: B's pass enters the group and sends its profile there, and A's pass then
    // receives it. The other way round A would find nothing yet.
    sincronizza(*b);
    sincronizza(*a);
    // The name goes to the whole group in any case; the info line is held back.
    EXPECT_EQ(di_b(), std::make_pair(std::string("Bruno"), std::string("-")));
    EXPECT_EQ(ok(chiama(*a->nucleo, "foto", {b->id})), json::object{});

    ok(chiama(*b->nucleo, "imposta_privacy", {R"({"foto":"tutti","info":"tutti"})"}));
    // A second group is needed because the profile goes out on entering one. With the audience at
    // "tutti" the same steps now carry photo and info too.
    ok(chiama(*c.nucleo, "crea_gruppo", {"Cena", json::serialize(json::array{a->id, b->id})}));
    sincronizza(*b);
    sincronizza(*a);
    EXPECT_EQ(di_b(), std::make_pair(std::string("Bruno"), std::string("in gita")));
    EXPECT_EQ(ok(chiama(*a->nucleo, "foto", {b->id})).at("dati"), json::value(cripto::to_base64(foto)));
}

TEST_F(ContattiE2e, IlProfiloDiUnGruppoNonTogliQuelloDellaChatADue) {
    Telefono c(server.url(), server.file_sms(), "+393330000703");
    // B writes to A: A is B's contact and gets B's info line through their chat.
    ok(chiama(*b->nucleo, "apri_chat", {a->id, "Ada"}));
    ok(comando(*b->nucleo, "invia_testo", {{"chat", a->id}, {"testo", "ciao"}}));
    ok(chiama(*b->nucleo, "imposta_profilo", {"Bruno", "in gita"}));
    // A's pass comes after both the message and the profile, so A already counts as a contact when
    // the info line is sent.
    sincronizza(*a);
    const auto info_di_b = [&] {
        std::string out;
        a->con_sessione([&](Sessione& s) { out = s.stato().info_contatti.contains(b->id) ? s.stato().info_contatti[b->id] : "-"; });
        return out;
    };
    // Must hold before going on: the last check says something only if A had the info line to
    // lose.
    ASSERT_EQ(info_di_b(), "in gita");
    // In a group with C, who may not see it, B's profile leaves it out: A keeps it.
    ok(chiama(*c.nucleo, "crea_gruppo", {"Cena", json::serialize(json::array{a->id, b->id})}));
    sincronizza(*b);
    sincronizza(*a);
    // A profile without an info line means "not for this group", not "erased", so the value from
    // the chat of two stays.
    EXPECT_EQ(info_di_b(), "in gita");
}

TEST_F(ContattiE2e, UnBloccatoNonArrivaNellaCoda) {
    parlano();
    ok(chiama(*b->nucleo, "apri_chat", {a->id, "Ada"}));
    // Empties A's queue before the block, so anything found there later could only be the blocked
    // message.
    sincronizza(*a);
    EXPECT_EQ(ok(chiama(*a->nucleo, "blocca", {b->id, true})).at("bloccato"), true);
    EXPECT_EQ(ok(chiama(*a->nucleo, "bloccati", {})).at("bloccati"), (json::array{json::value(b->id)}));
    // B's call succeeds all the same: the sender is not told of the block.
    ok(comando(*b->nucleo, "invia_testo", {{"chat", a->id}, {"testo", "mi senti?"}}));
    // Reads the queue straight from the server with A's token. Through A's core an empty result
    // could also mean that the phone had discarded the message.
    const auto coda = server.api(a->token).leggi("/v1/coda?attendi=0");
    EXPECT_TRUE(coda.at("messaggi").as_array().empty());
    ok(chiama(*a->nucleo, "blocca", {b->id, false}));
    ok(comando(*b->nucleo, "invia_testo", {{"chat", a->id}, {"testo", "e adesso?"}}));
    // Exactly one: the message sent during the block was not kept aside for later.
    EXPECT_EQ(sincronizza(*a).at("nuovi"), 1);
}

TEST_F(ContattiE2e, LaSegnalazionePortaGliUltimiMessaggiEBlocca) {
    parlano();
    ok(chiama(*b->nucleo, "apri_chat", {a->id, "Ada"}));
    for (const char* t : {"uno", "due", "tre"}) ok(comando(*b->nucleo, "invia_testo", {{"chat", a->id}, {"testo", t}}));
    sincronizza(*a);
    // Three messages arrived and "ultimi" asks for two, so two go with the report. The block is
    // part of the same call.
    const auto r = ok(comando(*a->nucleo, "segnala", {{"contatto", b->id}, {"motivo", "spam"}, {"blocca", true}, {"ultimi", 2}}));
    EXPECT_EQ(r.at("messaggi"), 2);
    EXPECT_EQ(ok(chiama(*a->nucleo, "bloccati", {})).at("bloccati"), (json::array{json::value(b->id)}));
    EXPECT_EQ(errore(comando(*a->nucleo, "segnala", {{"contatto", b->id}, {"chat", "g:00"}})), "Chat non trovata");
}

TEST_F(ContattiE2e, InvitiCodiciEPushPassanoLaRispostaDelServer) {
    // The name of the action travels inside the object under "a", and the object as JSON text.
    const auto azione = [&](const json::object& d) { return chiama(*a->nucleo, "azione", {"", json::serialize(d)}); };
    EXPECT_EQ(ok(azione({{"a", "accetta_invito"}, {"da", "@userb"}})).at("invitante"), json::value(b->id));
    EXPECT_EQ(ok(azione({{"a", "inviti"}})).at("premiato"), true);
    // The trailing underscore keeps the variable apart from the fixture's phone a.
    for (const char* a_ : {"drive_codice", "social_codice"}) {
        const auto codice = ok(azione({{"a", a_}})).at("codice");
        EXPECT_EQ(codice.as_string().size(), 32u) << a_;
    }
    EXPECT_EQ(ok(chiama(*a->nucleo, "registra_push", {"android", "token-di-prova"})).at("ok"), true);
}

TEST_F(ContattiE2e, LaPresenzaSiRipeteSoloDopo45SecondiEScadeDopo60) {
    parlano();
    // One signal, since B is A's one contact.
    EXPECT_EQ(ok(chiama(*a->nucleo, "presenza", {true})).at("inviati"), 1);
    // The clock counts milliseconds: 10000 is 10 seconds, well inside the 45, so the repeat is
    // skipped.
    orologio_a.t += 10000;
    EXPECT_EQ(ok(chiama(*a->nucleo, "presenza", {true})).at("saltato"), true);
    sincronizza(*b);
    const auto voce = ok(chiama(*b->nucleo, "elenco_chat", {})).at("chat").at(0);
    EXPECT_EQ(voce.at("presenza").at("online"), true);

    // A signal nobody fetched within 60 s is dropped by the server.
    ok(chiama(*a->nucleo, "presenza", {false}));
    // Expiry follows the server's clock, so A's stays where it is. 61000 ms is one second past the
    // limit.
    server.imposta_ora(server.ora() + 61000);
    // Read without B's core, so that an empty queue shows the server's doing and not the phone's.
    EXPECT_TRUE(server.api(b->token).leggi("/v1/coda?attendi=0").at("messaggi").as_array().empty());
}

TEST_F(ContattiE2e, LaRegolaDeiGruppiUgualeNonSiRimanda) {
    parlano();
    ok(chiama(*a->nucleo, "imposta_privacy", {R"({"gruppi":"contatti"})"}));
    ok(chiama(*a->nucleo, "imposta_privacy", {R"({"gruppi":"contatti","foto":"tutti"})"}));
    // A pass before counting, so a request put off until then would be counted too.
    sincronizza(*a);
    // The second call changes the photo's audience but repeats the same group rule, so it adds no
    // request.
    EXPECT_EQ(rete_a.conteggio["POST /v1/privacy/gruppi"], 1);
    // In order: an unknown group rule, an unknown audience, a list entry that is no account id,
    // and an array where an object is expected.
    for (const char* sbagliata : {R"({"gruppi":"solo"})", R"({"foto":"amici"})", R"({"foto_lista":["../x"]})", "[]"})
        EXPECT_EQ(errore(chiama(*a->nucleo, "imposta_privacy", {sbagliata})), "impostazioni non valide") << sbagliata;
}

TEST_F(ContattiE2e, IlComputerCambiaIlNomeEIlTelefonoLoVede) {
    parlano();
    // A second device on A's account. What it changes below must reach the phone through the
    // server.
    Collegato d(server.url(), *a);
    sincronizza(*a);
    ok(chiama(*d.nucleo, "sincronizza", {0}));
    ok(chiama(*d.nucleo, "imposta_profilo", {"Ada dal computer", ""}));
    ok(chiama(*d.nucleo, "imposta_privacy", {R"({"ultimo":"nessuno"})"}));
    // Registered only to have an account to block.
    Telefono c(server.url(), server.file_sms(), "+393330000703");
    ok(chiama(*d.nucleo, "blocca", {c.id, true}));
    // One pass of the phone must bring in all three changes: name, privacy and block.
    sincronizza(*a);
    const auto mio = ok(chiama(*a->nucleo, "profilo_mio", {}));
    EXPECT_EQ(mio.at("nome"), "Ada dal computer");
    EXPECT_EQ(mio.at("privacy").at("ultimo"), "nessuno");
    EXPECT_EQ(ok(chiama(*a->nucleo, "bloccati", {})).at("bloccati"), (json::array{json::value(c.id)}));
    // The contact got the new name too.
    sincronizza(*b);
    EXPECT_EQ(ok(chiama(*b->nucleo, "contatti", {})).at("contatti").at(0).at("nome"), "Ada dal computer");
}

}  // namespace
