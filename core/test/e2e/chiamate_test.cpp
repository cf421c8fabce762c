// Calls between real cores over a real orvena-server: the signals in the chat, the records
// on both sides, the shared media key, the meeting server's token, an invitation too old
// to ring, and the user's own other devices (a call placed on the phone does not ring the
// computer; an answer on the phone ends the ringing there).
#include <gtest/gtest.h>

#include <fstream>

#include "processo_server.h"
#include "telefono.h"

namespace {

// Reaches the server through a file, whose path is the option's value.
const std::string segreto = "un-segreto-delle-riunioni-lungo-abbastanza";

// The process id in the file name keeps test programs running at the same time from overwriting
// each other's file. The stream is a temporary, so the file is flushed and closed at the end of
// that statement, before the options can start a server that reads it.
OpzioniServer con_riunioni() {
    const auto file = std::filesystem::temp_directory_path() / ("riunioni-e2e-" + std::to_string(::getpid()));
    std::ofstream(file) << segreto << "\n";
    OpzioniServer o{.bit_prova = 4, .file_sms = true};
    o.altri = {"--riunioni", "ws://127.0.0.1:7880", "--riunioni-chiave", "chiave", "--riunioni-segreto-file", file.string()};
    return o;
}

class ChiamateE2e : public ::testing::Test {
protected:
    ProcessoServer server{con_riunioni()};
    // Given to b alone and declared before it, because b keeps a pointer to it. It is in
    // milliseconds and the tests move it by hand, which ages a call for B without waiting and
    // without touching A's time.
    OrologioFermo ora_b;
    std::unique_ptr<Telefono> a = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000901");
    std::unique_ptr<Telefono> b =
        std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000902", nullptr, &ora_b);

    void SetUp() override {
        ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
        sincronizza(*b->nucleo);
    }
    // The events of one pass, already checked for errors. The tests look at index 0, so each phone
    // has to take its earlier signals before the one under test.
    static json::object sincronizza(Nucleo& n) { return ok(chiama(n, "sincronizza", {0})).as_object(); }
    // The chat is empty for actions that belong to no chat, such as the register or link calls.
    // The reply is left unchecked so that refusals can be tested too.
    static json::value azione(Nucleo& n, const std::string& chat, const json::object& d) {
        return chiama(n, "azione", {chat, json::serialize(d)});
    }
    // Expects exactly one entry, which also shows that the later signals of a call update its
    // record instead of adding another. It uses EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    static json::object registro(Nucleo& n) {
        const auto r = ok(azione(n, "", {{"a", "registro"}})).at("chiamate").as_array();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? json::object{} : r.at(0).as_object();
    }
};

TEST_F(ChiamateE2e, AnAnsweredCallSharesItsKeyAndEndsAnsweredOnBothSides) {
    const auto chiamata = ok(azione(*a->nucleo, b->id, {{"a", "chiama"}, {"video", true}})).as_object();
    const std::string cid(chiamata.at("cid").as_string());
    EXPECT_EQ(cid.size(), 32u);
    // The index is the epoch modulo 16, so epoch 17 would give index 1.
    EXPECT_EQ(chiamata.at("indice").as_int64(), chiamata.at("epoch").as_int64() % 16);

    // Kept in a named object because invito below is a reference into it.
    const auto arrivo = sincronizza(*b->nucleo);
    ASSERT_EQ(arrivo.at("chiamate").as_array().size(), 1u);
    const auto& invito = arrivo.at("chiamate").at(0);
    EXPECT_EQ(invito.at("f"), "invito");
    EXPECT_EQ(invito.at("cid"), json::value(cid));
    EXPECT_EQ(invito.at("da"), json::value(a->id));
    EXPECT_EQ(invito.at("video"), true);
    EXPECT_EQ(invito.at("gruppo"), false);
    // A call that is ringing is reported as a call and not as a notification too; the missed ones
    // further down do the opposite.
    EXPECT_TRUE(arrivo.at("notifiche").as_array().empty());
    EXPECT_EQ(ok(azione(*b->nucleo, "", {{"a", "chiamate_attese"}})).at("chiamate").as_array().size(), 1u);

    // B ends up with the key and index A got when placing the call, the condition for the two to
    // understand each other's media.
    const auto risposta = ok(azione(*b->nucleo, a->id, {{"a", "rispondi"}, {"cid", cid}})).as_object();
    EXPECT_EQ(risposta.at("chiave"), chiamata.at("chiave"));
    EXPECT_EQ(risposta.at("indice"), chiamata.at("indice"));
    // A learns of the answer in its next pass, and that moves its record to in_corso.
    EXPECT_EQ(sincronizza(*a->nucleo).at("chiamate").at(0).at("f"), "accetta");
    EXPECT_EQ(registro(*a->nucleo).at("esito"), "in_corso");
    // The key can be asked for again while the call is running and is still the same.
    EXPECT_EQ(ok(azione(*b->nucleo, a->id, {{"a", "chiave_chiamata"}, {"cid", cid}})).at("chiave"), chiamata.at("chiave"));

    // The meeting server's room of this call, under B's identity.
    const auto gettone = ok(azione(*b->nucleo, a->id, {{"a", "token_chiamata"}, {"cid", cid}})).as_object();
    EXPECT_EQ(gettone.at("url"), "ws://127.0.0.1:7880");
    // Two dots mean three parts, the shape of a signed JWT. The contents are not examined.
    EXPECT_EQ(std::count(gettone.at("token").as_string().begin(), gettone.at("token").as_string().end(), '.'), 2);

    ora_b.t += 65000;  // B's clock: the call lasted 65 s
    ok(azione(*a->nucleo, b->id, {{"a", "fine_chiamata"}, {"cid", cid}}));
    const auto fine = sincronizza(*b->nucleo);
    EXPECT_EQ(fine.at("chiamate").at(0).at("f"), "fine");
    // A closed its record with its own fine_chiamata, while B closed its one on reading the
    // signal, so both can be compared now.
    const auto di_a = registro(*a->nucleo), di_b = registro(*b->nucleo);
    EXPECT_EQ(di_a.at("esito"), "risposta");
    EXPECT_EQ(di_a.at("uscita"), true);
    EXPECT_EQ(di_a.at("nomeDa"), "Tu");
    EXPECT_EQ(di_b.at("esito"), "risposta");
    EXPECT_EQ(di_b.at("uscita"), false);
    // B never gave A a name, so the record falls back to "Utente " and the first six characters of
    // A's id.
    EXPECT_EQ(di_b.at("nome"), json::value("Utente " + a->id.substr(0, 6)));
    EXPECT_EQ(di_b.at("video"), true);
    EXPECT_GE(di_b.at("fine").as_int64(), di_b.at("inizio").as_int64());
    EXPECT_TRUE(ok(azione(*b->nucleo, "", {{"a", "chiamate_attese"}})).at("chiamate").as_array().empty());
}

TEST_F(ChiamateE2e, DeclinedBusyAndCancelledCallsReadTheirOutcome) {
    struct Caso {
        const char* risposta;  // what B does, "" for nothing (A cancels)
        const char* di_a;
        const char* di_b;
    };
    // The two sides may record different outcomes for one call: when B is busy, A reads "occupato"
    // and B reads "persa".
    for (const auto& c : {Caso{"rifiuta", "rifiutata", "rifiutata"}, Caso{"occupato", "occupato", "persa"},
                          Caso{"", "annullata", "persa"}}) {
        // Both registers are emptied in each round, or the single-entry check in registro would
        // fail from the second one on.
        ok(azione(*a->nucleo, "", {{"a", "registro_cancella"}}));
        ok(azione(*b->nucleo, "", {{"a", "registro_cancella"}}));
        const std::string cid(ok(azione(*a->nucleo, b->id, {{"a", "chiama"}})).at("cid").as_string());
        sincronizza(*b->nucleo);
        // The same string is the action B performs and the signal A then expects, so a new case
        // must use a word that serves as both.
        if (*c.risposta) ok(azione(*b->nucleo, a->id, {{"a", c.risposta}, {"cid", cid}}));
        else ok(azione(*a->nucleo, b->id, {{"a", "fine_chiamata"}, {"cid", cid}}));
        // The side that did not act is the one with something to receive. After a cancel this is
        // B's second pass, as the first took the invitation.
        const auto evento = *c.risposta ? sincronizza(*a->nucleo) : sincronizza(*b->nucleo);
        EXPECT_EQ(evento.at("chiamate").at(0).at("f"), *c.risposta ? c.risposta : "fine") << c.di_a;
        EXPECT_EQ(registro(*a->nucleo).at("esito"), c.di_a);
        EXPECT_EQ(registro(*b->nucleo).at("esito"), c.di_b) << c.di_a;
        // The caller's cancel is a missed call for B, with its notification.
        if (!*c.risposta) EXPECT_EQ(evento.at("notifiche").at(0).at("testo"), "Chiamata vocale persa");
    }
}

TEST_F(ChiamateE2e, AnInvitationOverAMinuteOldIsAMissedCallThatDoesNotRing) {
    ok(azione(*a->nucleo, b->id, {{"a", "chiama"}}));
    // Moved after the call is placed and before B first sees it, so the invitation arrives about
    // 61 s old, just past the minute.
    ora_b.t += 61000;
    const auto arrivo = sincronizza(*b->nucleo);
    EXPECT_TRUE(arrivo.at("chiamate").as_array().empty());
    ASSERT_EQ(arrivo.at("notifiche").as_array().size(), 1u);
    EXPECT_EQ(arrivo.at("notifiche").at(0).at("testo"), "Chiamata vocale persa");
    EXPECT_EQ(registro(*b->nucleo).at("esito"), "persa");
    EXPECT_TRUE(ok(azione(*b->nucleo, "", {{"a", "chiamate_attese"}})).at("chiamate").as_array().empty());
}

TEST_F(ChiamateE2e, TheUsersOtherDevicesNeitherRingForItsOwnCallsNorAfterAnAnswerElsewhere) {
    // A second device of B's own account, linked through the phone.
    Collegato computer_b(server.url(), *b);
    sincronizza(*b->nucleo);
    sincronizza(*computer_b.nucleo);
    sincronizza(*a->nucleo);  // takes the commit that added B's computer

    // A calls: both of B's devices ring; B answers on the phone, the computer stops.
    const std::string cid(ok(azione(*a->nucleo, b->id, {{"a", "chiama"}})).at("cid").as_string());
    EXPECT_EQ(sincronizza(*computer_b.nucleo).at("chiamate").at(0).at("f"), "invito");
    // The phone takes the invitation before it answers it.
    sincronizza(*b->nucleo);
    ok(azione(*b->nucleo, a->id, {{"a", "rispondi"}, {"cid", cid}}));
    // Copies the element, since the object returned by sincronizza is gone at the end of the
    // statement.
    const auto risposta = sincronizza(*computer_b.nucleo).at("chiamate").at(0);
    EXPECT_EQ(risposta.at("f"), "accetta");
    // Tells an answer given on another device of the same user from one given by the other party.
    EXPECT_EQ(risposta.at("altroDispositivo"), true);
    EXPECT_EQ(registro(*computer_b.nucleo).at("esito"), "in_corso");

    // B calls A from the phone: the computer records it as its own and does not ring.
    ok(azione(*b->nucleo, "", {{"a", "registro_cancella"}}));
    ok(azione(*computer_b.nucleo, "", {{"a", "registro_cancella"}}));
    ok(azione(*b->nucleo, a->id, {{"a", "chiama"}}));
    // The invitation from the user's own phone is not handed out as a call to ring, but the record
    // below shows that it was processed.
    EXPECT_TRUE(sincronizza(*computer_b.nucleo).at("chiamate").as_array().empty());
    const auto propria = registro(*computer_b.nucleo);
    EXPECT_EQ(propria.at("uscita"), true);
    EXPECT_EQ(propria.at("nomeDa"), "Tu");
    EXPECT_TRUE(ok(azione(*computer_b.nucleo, "", {{"a", "chiamate_attese"}})).at("chiamate").as_array().empty());
}

TEST_F(ChiamateE2e, LinkCallsAndRoomNames) {
    const auto link = ok(azione(*a->nucleo, "", {{"a", "link_chiamata"}, {"video", false}})).as_object();
    const std::string cid(link.at("cid").as_string()), chiave(link.at("chiave").as_string());
    // 43 characters is the length of 32 bytes in base64 without padding: 256 bits at 6 per
    // character, rounded up.
    EXPECT_EQ(chiave.size(), 43u);
    // The key stands after the "#", a part of the URL that HTTP clients do not send to the server.
    EXPECT_EQ(link.at("url"), json::value(server.url() + "/c/" + cid + "#" + chiave));
    const auto entra = ok(azione(*b->nucleo, "", {{"a", "entra_link"}, {"cid", cid}, {"chiave", chiave}})).as_object();
    // A link call has no chat group whose epoch could give an index, and 0 is used.
    EXPECT_EQ(entra.at("indice"), 0);
    EXPECT_EQ(registro(*b->nucleo).at("nome"), "Chiamata da link");
    // The refused pairs are a cid one character too long, a key of 39 characters, and a key with a
    // "/" added at its end.
    for (const auto& [c, k] : {std::pair{cid + "0", chiave}, {cid, std::string(39, 'a')}, {cid, chiave + "/"}})
        EXPECT_EQ(errore(azione(*b->nucleo, "", {{"a", "entra_link"}, {"cid", c}, {"chiave", k}})), "Link di chiamata non valido");
    // Leaving a link call tells nobody in any chat.
    ok(azione(*b->nucleo, "", {{"a", "fine_chiamata"}, {"cid", cid}}));
    EXPECT_TRUE(sincronizza(*a->nucleo).at("chiamate").as_array().empty());

    json::array ids;
    // All 70 ids are different, so the 64 names in the reply come from a cap and not from merged
    // duplicates.
    for (int i = 0; i < 70; ++i) ids.emplace_back(a->id + "~dispositivo" + std::to_string(i));
    // The text before the first "~" decides the name, whatever device follows it; B's own id
    // therefore reads "Tu".
    ids.at(0) = b->id + "~telefono__schermo";
    const auto nomi = ok(azione(*b->nucleo, "", {{"a", "nomi"}, {"ids", ids}})).as_object();
    EXPECT_EQ(nomi.size(), 64u);
    EXPECT_EQ(nomi.at(b->id + "~telefono__schermo"), "Tu");
    EXPECT_EQ(nomi.at(a->id + "~dispositivo1"), json::value("Utente " + a->id.substr(0, 6)));
}

}  // namespace
