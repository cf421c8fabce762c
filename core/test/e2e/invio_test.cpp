// Sending and message actions between two real cores over a real orvena-server: every
// payload kind reaches the other side and changes its store; the limits at their edge and
// one past it; scheduled messages leave only after their time.
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "processo_server.h"
#include "telefono.h"

namespace {

// Lets phone A act and phone B receive, then compares what each core's archive or view holds. The
// tests move things on by hand: after a call on one core they run `passo` on the other, and only
// then look at the far side. A runs on the clock `orologio`, which the tests set to the
// millisecond to stand exactly on a limit; B is built without it. Each test gets a fresh fixture,
// so server, phones and clock are its own, while the steps inside one test build on each other.
class InvioE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    // A is given the address of this clock, so it is declared before the phones: members are
    // destroyed in reverse order, and both clock and server outlive them.
    OrologioFermo orologio;
    std::unique_ptr<Telefono> a, b;
    int numeri = 0;

    // B runs one round after A opens the chat, so that what the opening queued is already handled
    // and later rounds return what the test itself sent.
    void SetUp() override {
        a = std::make_unique<Telefono>(server.url(), server.file_sms(), "+39333000020" + std::to_string(numeri++), nullptr, &orologio);
        b = std::make_unique<Telefono>(server.url(), server.file_sms(), "+39333000020" + std::to_string(numeri++));
        EXPECT_FALSE(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}).as_object().contains("errore"));
        passo(*b);
    }

    // The action travels as JSON text inside the argument list, not as a nested object. The answer
    // comes back raw; callers pass it to `ok` or `errore` according to the outcome they expect.
    static json::value azione(Telefono& t, const std::string& chat, const json::object& dati) {
        return chiama(*t.nucleo, "azione", {chat, json::serialize(dati)});
    }
    // The stored record of a message, as the archive keeps it.
    static json::object record(Telefono& t, const std::string& chat, const std::string& id) {
        return messaggio_salvato(*t.nucleo, chat, id);
    }
    std::string testo(const std::string& t) {
        return std::string(ok(chiama(*a->nucleo, "invia_testo", {b->id, t})).at("id").as_string());
    }
};

TEST_F(InvioE2e, OgniTipoArrivaECambiaLArchivioDelDestinatario) {
    const auto inviato = ok(chiama(*a->nucleo, "invia_testo", {b->id, "ciao"}));
    EXPECT_EQ(inviato.at("stato"), 1);
    const std::string id(inviato.at("id").as_string());
    passo(*b);
    EXPECT_EQ(record(*b, a->id, id).at("testo"), "ciao");
    EXPECT_EQ(chiama(*b->nucleo, "elenco_chat", {}).at("chat").at(0).at("nonLetti"), 1);
    const auto trovati = ok(azione(*b, "", {{"a", "cerca"}, {"testo", "ciao"}})).at("risultati").as_array();
    ASSERT_EQ(trovati.size(), 1u);
    EXPECT_EQ(trovati[0].at("chat").as_string(), a->id);

    // A reply with a mention, a reaction, listened, a read receipt.
    const auto risposta = ok(comando(*b->nucleo, "invia_testo", {{"chat", a->id}, {"testo", "eccomi"}, {"cita", id},
                                                                  {"menzioni", json::array{a->id}}}));
    ok(azione(*b, a->id, {{"a", "reazione"}, {"id", id}, {"emoji", "👍"}}));
    ok(azione(*b, a->id, {{"a", "ascoltato"}, {"ids", json::array{id}}}));
    b->con_sessione([&](Sessione& s) {
        messaggi::invia_payload(s, a->id, json::object{{"t", "ricevuta"}, {"stato", 3}, {"ids", json::array{id}}});
    });
    // One round on A takes in the reply, the reaction, the listened mark and the receipt, so the
    // checks on A wait until here.
    passo(*a);
    const auto mio = record(*a, b->id, id);
    EXPECT_EQ(mio.at("reazioni").at(b->id), "👍");
    EXPECT_EQ(mio.at("stato"), 3);
    EXPECT_GT(mio.at("tempi").at(b->id).at(2).as_int64(), 0);
    // The view marks an own message played once a recipient played it.
    const auto vista_a = chiama(*a->nucleo, "messaggi", {b->id, false});
    for (const auto& m : vista_a.at("messaggi").as_array())
        if (m.at("id") == json::value(id)) EXPECT_EQ(m.at("ascoltato"), true);
    const auto citato = record(*a, b->id, std::string(risposta.at("id").as_string()));
    EXPECT_EQ(citato.at("cita").at("id"), json::value(id));
    EXPECT_EQ(citato.at("menzioni"), (json::array{a->id}));

    // Edit, pin, then delete for everybody.
    ok(azione(*a, b->id, {{"a", "modifica"}, {"id", id}, {"testo", "ciao a tutti"}}));
    ok(comando(*a->nucleo, "fissa", {{"chat", b->id}, {"id", id}, {"si", true}}));
    passo(*b);
    EXPECT_EQ(record(*b, a->id, id).at("testo"), "ciao a tutti");
    EXPECT_GT(record(*b, a->id, id).at("modificato").as_int64(), 0);
    EXPECT_EQ(record(*b, a->id, id).at("fissato"), true);
    ok(azione(*a, b->id, {{"a", "elimina_tutti"}, {"id", id}}));
    passo(*b);
    // The record outlives the deletion: it is still found by its id, flagged `eliminato` and with
    // its text blanked.
    EXPECT_EQ(record(*b, a->id, id).at("eliminato"), true);
    EXPECT_EQ(record(*b, a->id, id).at("testo"), "");
    // Somebody else's edit of a message is nobody's business.
    EXPECT_EQ(errore(azione(*b, a->id, {{"a", "modifica"}, {"id", id}, {"testo", "x"}})), "Puoi modificare solo i tuoi messaggi");

    // A poll and a vote; a live position and its update.
    const auto sondaggio = ok(comando(*a->nucleo, "invia_speciale",
                                      {{"chat", b->id}, {"x", {{"k", "sondaggio"}, {"domanda", "Pizza?"}, {"opzioni", {"sì", "no"}}}}}));
    const std::string sid(sondaggio.at("id").as_string());
    passo(*b);
    EXPECT_EQ(record(*b, a->id, sid).at("testo"), "📊 Pizza?");
    // With two options the valid choices are 0 and 1. B sends 1 and 7; 7 points at no option and
    // is dropped, so A stores just 1.
    ok(comando(*b->nucleo, "vota", {{"chat", a->id}, {"id", sid}, {"scelte", {1, 7}}}));
    passo(*a);
    EXPECT_EQ(record(*a, b->id, sid).at("voti").at(b->id), (json::array{1}));
    // The view counts the votes per option, with the user's own and who chose what.
    ok(comando(*a->nucleo, "vota", {{"chat", b->id}, {"id", sid}, {"scelte", {1}}}));
    const auto vista = chiama(*a->nucleo, "messaggi", {b->id, false});
    for (const auto& m : vista.at("messaggi").as_array())
        if (m.at("id") == json::value(sid)) {
            const auto& x = m.at("extra");
            // A and B both chose option 1, hence 0 votes and 2 votes. The parentheses keep the
            // macro from splitting its arguments at the comma inside the braces.
            EXPECT_EQ(x.at("conti"), (json::array{0, 2}));
            EXPECT_EQ(x.at("miei"), (json::array{1}));
            EXPECT_EQ(x.at("votanti"), 2);
            EXPECT_EQ(x.at("chi").at(1).as_array().size(), 2u);
        }
    const auto posizione = ok(comando(*a->nucleo, "invia_speciale",
                                      {{"chat", b->id}, {"x", {{"k", "posizione_live"}, {"lat", 45.0}, {"lon", 9.0}, {"acc", 10}, {"fino", orologio.t + 3600000}}}}));
    const std::string pid(posizione.at("id").as_string());
    // B has not run since the position was sent, so its next round meets the message first and
    // then this update, whose `fine` is stored as `fermata`.
    ok(comando(*a->nucleo, "posizione_agg", {{"chat", b->id}, {"id", pid}, {"lat", 45.5}, {"lon", 9.5}, {"acc", 5}, {"fine", true}}));
    passo(*b);
    const auto pos = record(*b, a->id, pid).at("extra");
    EXPECT_EQ(pos.at("lat"), 45.5);
    EXPECT_EQ(pos.at("fermata"), true);
}

// The sections share one clock and one set of chats: time only moves forward, `tre` ends up too
// old to delete but still serves for forwarding, and `gruppo` and `salvati` come back for the
// pins. Reordering them changes what the later ones start from.
TEST_F(InvioE2e, LimitiAlBordoEUnPassoOltre) {
    // Edit window: 15 minutes exactly still edits, one millisecond later not.
    const std::string uno = testo("uno");
    orologio.t += 900'000;
    // 15 x 60,000 ms is 900,000. The edit accepted here does not restart the window: 1 ms later
    // the next one is refused, since the age counts from the sending.
    ok(azione(*a, b->id, {{"a", "modifica"}, {"id", uno}, {"testo", "uno!"}}));
    orologio.t += 1;
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "modifica"}, {"id", uno}, {"testo", "uno!!"}})),
              "Si può modificare solo entro 15 minuti dall'invio");
    // Delete window: 60 hours exactly, then one millisecond past it.
    const std::string due = testo("due"), tre = testo("tre");
    orologio.t += 216'000'000;
    ok(azione(*a, b->id, {{"a", "elimina_tutti"}, {"id", due}}));
    orologio.t += 1;
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "elimina_tutti"}, {"id", tre}})), "È passato troppo tempo: puoi eliminarlo solo per te");

    // Forwards: 1 to 5 chats; after more than 3 forwards, one chat only.
    const std::string gruppo(ok(chiama(*a->nucleo, "crea_gruppo", {"G", json::serialize(json::array{b->id})})).at("id").as_string());
    const std::string salvati = "salvati";
    ok(azione(*a, salvati, {{"a", "salvati"}}));
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "inoltra"}, {"id", tre}, {"a_chat", json::array{}}})), "Scegli da 1 a 5 chat");
    // Six entries naming one group still count as six: repeats are not merged before the check, or
    // this would pass as a single chat.
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "inoltra"}, {"id", tre}, {"a_chat", json::array{gruppo, gruppo, gruppo, gruppo, gruppo, gruppo}}})),
              "Scegli da 1 a 5 chat");
    auto quattro = ok(comando(*a->nucleo, "invia_testo", {{"chat", b->id}, {"testo", "giro"}, {"inoltri", 4}}));
    const std::string giro(quattro.at("id").as_string());
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "inoltra"}, {"id", giro}, {"a_chat", json::array{gruppo, salvati}}})),
              "Questo messaggio è stato inoltrato molte volte: puoi inoltrarlo a una chat sola.");
    const auto inoltrato = ok(azione(*a, b->id, {{"a", "inoltra"}, {"id", giro}, {"a_chat", json::array{salvati}}}));
    EXPECT_EQ(inoltrato.at("inoltrati"), (json::array{salvati}));
    a->con_sessione([&](Sessione& s) {
        // The copy is the last message of the target chat and carries the original's count plus
        // this forward, 4 + 1 = 5.
        const auto& m = messaggi::trova_chat(s.stato(), salvati)->at("messaggi").as_array().back().as_object();
        EXPECT_EQ(m.at("inoltri"), 5);
    });

    // Pins: three chats, not four. Lists: ten, not eleven.
    std::vector<std::string> chat{b->id, gruppo, salvati};
    for (const auto& c : chat) ok(azione(*a, c, {{"a", "fissa"}, {"si", true}}));
    const std::string altro(ok(chiama(*a->nucleo, "crea_gruppo", {"H", json::serialize(json::array{b->id})})).at("id").as_string());
    EXPECT_EQ(errore(azione(*a, altro, {{"a", "fissa"}, {"si", true}})), "Puoi fissare al massimo 3 chat");
    for (int i = 0; i < 10; ++i) ok(azione(*a, "", {{"a", "lista_salva"}, {"nome", "L" + std::to_string(i)}, {"lista", json::array{b->id}}}));
    EXPECT_EQ(errore(azione(*a, "", {{"a", "lista_salva"}, {"nome", "L10"}})), "Al massimo 10 liste");

    // Wallpaper: 8 MiB passes, one byte more does not.
    cripto::Bytes jpeg(8'388'608, 0);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
    ok(azione(*a, b->id, {{"a", "foto_sfondo"}, {"dati", cripto::to_base64(jpeg)}}));
    // The limit has to count decoded bytes: 8,388,608 and 8,388,609 bytes both make 11,184,812
    // characters of padded Base64, so the length of the text could not tell them apart.
    jpeg.push_back(0);
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "foto_sfondo"}, {"dati", cripto::to_base64(jpeg)}})), "Foto troppo grande");
    // The "foto" key carries its picture; another key lets the picture go.
    const cripto::Bytes piccola{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    ok(azione(*a, b->id, {{"a", "sfondo"}, {"valore", "foto"}, {"dati", cripto::to_base64(piccola)}}));
    EXPECT_EQ(ok(azione(*a, b->id, {{"a", "foto_sfondo"}})).at("dati").as_string(), cripto::to_base64(piccola));
    // Choosing `menta` drops the stored picture, so reading it fails, and so does choosing `foto`
    // again without sending `dati`.
    ok(azione(*a, b->id, {{"a", "sfondo"}, {"valore", "menta"}}));
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "foto_sfondo"}})), "Nessuna foto di sfondo");
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "sfondo"}, {"valore", "foto"}})), "Nessuna foto di sfondo");

    // Scheduling: 29 s ahead is refused, 30 s is taken; 200 at most.
    EXPECT_EQ(errore(comando(*a->nucleo, "programma", {{"chat", b->id}, {"testo", "x"}, {"quando", orologio.t + 29'999}})),
              "Scegli un'ora futura (entro un anno)");
    // The clock stands still while the times run from 30,000 to 30,199 ms ahead, so all 200 stay
    // pending. The request after the loop asks for a valid time, 60,000 ms ahead, which leaves the
    // count as the reason to refuse it.
    for (int i = 0; i < 200; ++i)
        ok(comando(*a->nucleo, "programma", {{"chat", b->id}, {"testo", "p"}, {"quando", orologio.t + 30'000 + i}}));
    EXPECT_EQ(errore(comando(*a->nucleo, "programma", {{"chat", b->id}, {"testo", "x"}, {"quando", orologio.t + 60'000}})),
              "Troppi messaggi programmati");

    // The secret code of locked chats: four characters at least, checked against its digest.
    EXPECT_EQ(errore(azione(*a, "", {{"a", "codice_bloccate"}, {"codice", "123"}})), "Il codice segreto deve avere almeno 4 caratteri");
    ok(azione(*a, b->id, {{"a", "blocca_chat"}, {"si", true}}));
    EXPECT_EQ(chiama(*a->nucleo, "elenco_chat", {}).at("codiceBloccate"), false);
    ok(azione(*a, "", {{"a", "codice_bloccate"}, {"codice", "1234"}}));
    ok(azione(*a, "", {{"a", "nascondi_bloccate"}, {"si", true}}));
    const auto elenco = chiama(*a->nucleo, "elenco_chat", {});
    EXPECT_EQ(elenco.at("codiceBloccate"), true);
    EXPECT_EQ(elenco.at("bloccateNascoste"), true);
    // A wrong code is not an error: the call succeeds and answers `ok` false. The right one also
    // returns the ids of the hidden chats.
    EXPECT_EQ(ok(azione(*a, "", {{"a", "prova_codice"}, {"codice", "1235"}})).at("ok"), false);
    EXPECT_EQ(ok(azione(*a, "", {{"a", "prova_codice"}, {"codice", "1234"}})).at("nascoste"), (json::array{b->id}));
    a->con_sessione([&](Sessione& s) { EXPECT_NE(s.stato().codice_bloccate.value_or(""), "1234"); });
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "suono"}, {"valore", "tromba"}})), "Suono non valido");
    EXPECT_EQ(errore(azione(*a, b->id, {{"a", "vola"}})), "azione non valida");
}

TEST_F(InvioE2e, IlProgrammatoParteSoloDopoLaSuaOra) {
    ok(comando(*a->nucleo, "programma", {{"chat", b->id}, {"testo", "buongiorno"}, {"quando", orologio.t + 60'000}}));
    orologio.t += 59'999;
    auto r = ok(comando(*a->nucleo, "programmati_invia"));
    EXPECT_EQ(r.at("inviati"), 0);
    // `prossimo` is a point in time, not a delay: 59,999 of the 60,000 ms have passed, so the
    // message is due at `orologio.t + 1`.
    EXPECT_EQ(r.at("prossimo"), orologio.t + 1);
    orologio.t += 1;
    // A message is due at the very millisecond asked for. With nothing else waiting, `prossimo`
    // falls to 0.
    r = ok(comando(*a->nucleo, "programmati_invia"));
    EXPECT_EQ(r.at("inviati"), 1);
    EXPECT_EQ(r.at("prossimo"), 0);
    bool arrivato = false;
    for (const auto& p : passo(*b).payload) arrivato = arrivato || p.at("testo") == "buongiorno";
    EXPECT_TRUE(arrivato);
    EXPECT_TRUE(ok(comando(*a->nucleo, "programmati")).at("programmati").as_array().empty());
}

TEST_F(InvioE2e, DopoUnCrolloNienteSiPerdeNienteArrivaDueVolte) {
    testo("prima");
    passo(*b);
    // The host keeps the archive after every call, the opening included; the process dies
    // after this send reached the server and before the host kept what followed.
    a->riapri();
    const archivio::FileSet disco = a->file;
    const std::string perso = testo("durante");
    // Putting back the files copied before the send makes A start from a state older than
    // `durante`, which the server already holds. `dopo` then leaves from that older state, and B
    // must take it as new, not as a repeat.
    a->file = disco;
    a->riapri();
    const std::string dopo = testo("dopo");
    const auto arrivati = passo(*b).payload;
    std::vector<std::string> testi;
    for (const auto& p : arrivati) testi.emplace_back(p.at("testo").as_string());
    EXPECT_EQ(testi, (std::vector<std::string>{"durante", "dopo"}));
    EXPECT_EQ(record(*b, a->id, perso).at("testo"), "durante");
    EXPECT_EQ(record(*b, a->id, dopo).at("testo"), "dopo");
    // The same item delivered twice is stored once.
    std::size_t quanti = 0;
    b->con_sessione([&](Sessione& s) { quanti = messaggi::trova_chat(s.stato(), a->id)->at("messaggi").as_array().size(); });
    EXPECT_EQ(quanti, 3u);
}

TEST_F(InvioE2e, UnAccountCheNonEsistePiuLoDiceLaChat) {
    ok(chiama(*b->nucleo, "elimina_account", {nullptr}));
    const auto r = chiama(*a->nucleo, "invia_testo", {b->id, "ci sei?"});
    EXPECT_EQ(r.at("stato"), 404);
    const auto chat = chiama(*a->nucleo, "messaggi", {b->id, false});
    const auto& messaggi = chat.at("messaggi").as_array();
    // Guards the `size() - 2` below: the size is unsigned, so with fewer than two messages the
    // subtraction would wrap round.
    ASSERT_GE(messaggi.size(), 2u);
    EXPECT_EQ(messaggi[messaggi.size() - 2].at("stato"), 9);
    EXPECT_EQ(messaggi.back().at("testo"), "Questo account non esiste più su Orvena Chat.");
    EXPECT_EQ(chat.at("attiva"), false);
}

// B creates the group and is its admin; A, whose clock the test moves, is the member held back. A
// runs one round to join and another to learn of the 90 s.
TEST_F(InvioE2e, ModalitaLentaPerChiNonEAmministratore) {
    const auto gruppo = ok(chiama(*b->nucleo, "crea_gruppo", {"Lento", json::serialize(json::array{a->id})}));
    const std::string id(gruppo.at("id").as_string());
    passo(*a);
    ok(comando(*b->nucleo, "gruppo_imposta", {{"chat", id}, {"lento", 90}}));
    passo(*a);
    ok(chiama(*a->nucleo, "invia_testo", {id, "uno"}));
    struct Caso {
        std::int64_t dopo_ms;
        const char* errore;
        std::int64_t lento;
    };
    // Each row is 90 s less the offset. From 60 s up the text speaks in minutes, rounded up: 90 s
    // gives 2 min, 60 s gives 1 min, while 59 s stays in seconds. At 89,999 ms the last
    // millisecond rounds up to 1 s.
    const Caso casi[] = {
        {0, "Modalità lenta: puoi scrivere di nuovo tra 2 min.", 90},
        {30'000, "Modalità lenta: puoi scrivere di nuovo tra 1 min.", 60},
        {31'000, "Modalità lenta: puoi scrivere di nuovo tra 59 s.", 59},
        {89'999, "Modalità lenta: puoi scrivere di nuovo tra 1 s.", 1},
    };
    const std::int64_t inizio = orologio.t;
    for (const auto& c : casi) {
        // Set from `inizio`, not added up, so the offsets do not pile up. A refused attempt must
        // not restart the wait, or the second row would show 90 again instead of 60.
        orologio.t = inizio + c.dopo_ms;
        const auto r = chiama(*a->nucleo, "invia_testo", {id, "due"});
        EXPECT_EQ(errore(r), c.errore) << c.dopo_ms;
        EXPECT_EQ(r.at("stato"), 429);
        EXPECT_EQ(r.at("lento"), c.lento);
    }
    orologio.t = inizio + 90'000;
    ok(chiama(*a->nucleo, "invia_testo", {id, "due"}));
    // The admin is held to nothing.
    ok(chiama(*b->nucleo, "invia_testo", {id, "a"}));
    ok(chiama(*b->nucleo, "invia_testo", {id, "b"}));
}

}  // namespace
