// The message store and the chat list: previews, timer texts, the delivery state over
// recipients, storing once, expiry, and the list's order.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "allegati/record.h"
#include "archivio/file_set.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/indice.h"
#include "messaggi/testi.h"
#include "nucleo/nucleo.h"
#include "nucleo/operazioni.h"
#include "server_finto.h"

namespace {

namespace json = boost::json;
using namespace messaggi;

TEST(Anteprima, RulesInOrder) {
    // Builds a message with an attachment; the caption is empty and the message not deleted unless
    // stated.
    auto con = [](json::object allegato, std::string testo = "", bool eliminato = false) {
        return json::object{{"testo", testo}, {"allegato", std::move(allegato)}, {"eliminato", eliminato}};
    };
    // The first rule that applies decides. Deletion hides everything else, and a view-once item
    // never shows its caption. Stickers and GIFs have fixed texts, while a photo or video shows
    // its caption in place of its kind. Durations are in milliseconds and rounded down, so 65000
    // gives 1:05 and 9500 gives 0:09; without a duration the brackets go too. A null attachment
    // counts as none.
    const std::vector<std::pair<json::object, std::string>> casi = {
        {json::object{{"testo", "ciao"}, {"eliminato", true}}, "🚫 Messaggio eliminato"},
        {json::object{{"testo", "ciao"}, {"allegato", nullptr}}, "ciao"},
        {con({{"tipo", "video"}, {"una_volta", true}}), "⏱ Video (una volta)"},
        {con({{"tipo", "foto"}, {"una_volta", true}}, "didascalia"), "⏱ Foto (una volta)"},
        {con({{"tipo", "adesivo"}}), "☺ Adesivo"},
        {con({{"tipo", "gif"}}, "x"), "GIF"},
        {con({{"tipo", "foto"}}, "Mare"), "📷 Mare"},
        {con({{"tipo", "foto"}}), "📷 Foto"},
        {con({{"tipo", "video"}}, "Gol"), "🎥 Gol"},
        {con({{"tipo", "video"}}), "🎥 Video"},
        {con({{"tipo", "tondo"}, {"durata", 65000}}), "📹 Videomessaggio (1:05)"},
        {con({{"tipo", "vocale"}, {"durata", 9500}}), "🎤 Messaggio vocale (0:09)"},
        {con({{"tipo", "vocale"}}), "🎤 Messaggio vocale"},
        {con({{"tipo", "file"}, {"nome", "conto.pdf"}}), "📄 conto.pdf"},
        {con({{"tipo", "foto"}}, "", true), "🚫 Messaggio eliminato"},
    };
    for (const auto& [m, atteso] : casi) EXPECT_EQ(anteprima(m), atteso) << json::serialize(m);
}

// The rule as written: whole days, else whole hours, else minutes; 90,000 s is 25 whole
// hours, so "25 ore" (not the "1500 minuti" of the examples); under a minute, seconds.
TEST(Timer, DurationTexts) {
    // 5400 seconds are one and a half hours, not a whole number, so they are told as 90 minutes.
    // No unit is larger than the day: a week is "7 giorni".
    const std::vector<std::pair<std::int64_t, std::string>> casi = {
        {86400, "1 giorno"}, {172800, "2 giorni"}, {604800, "7 giorni"}, {3600, "1 ora"}, {90000, "25 ore"},
        {7200, "2 ore"},     {300, "5 minuti"},    {5400, "90 minuti"},  {59, "59 secondi"}, {1, "1 secondo"},
    };
    for (const auto& [s, atteso] : casi) EXPECT_EQ(durata_timer(s), atteso) << s;
    // An empty name makes the line speak to the user, "Hai", and a duration of 0 means the timer
    // was switched off.
    EXPECT_EQ(riga_timer("", 0), "Hai disattivato i messaggi a tempo.");
    EXPECT_EQ(riga_timer("", 3600), "Hai attivato i messaggi a tempo: 1 ora.");
    EXPECT_EQ(riga_timer("Ada", 0), "Ada ha disattivato i messaggi a tempo.");
    EXPECT_EQ(riga_timer("Ada", 172800), "Ada ha attivato i messaggi a tempo: 2 giorni.");
}

// The state of an own message is the lowest reached over all its recipients: 1 before delivery to
// all, 2 delivered, 3 read. A recipient without a receipt holds it back, so two of three having
// read still leaves 1.
TEST(StatoConsegna, TheLeastAdvancedOverRecipientsNeverLowered) {
    const std::vector<std::string> tre = {"a", "b", "c"};
    json::object m{{"id", "0123456789abcdef"}, {"mio", true}, {"stato", 1}};
    registra_ricevuta(m, "a", 3, 100, tre);
    registra_ricevuta(m, "b", 3, 110, tre);
    EXPECT_EQ(m.at("stato"), 1);  // c has not even delivered
    registra_ricevuta(m, "c", 2, 120, tre);
    EXPECT_EQ(m.at("stato"), 2);  // read by two of three: delivered
    // The same receipt again, 10 ms later; the first time, 120, must stay, as the check of "tempi"
    // below shows.
    registra_ricevuta(m, "c", 2, 130, tre);
    registra_ricevuta(m, "a", 2, 140, tre);  // a late "delivered" does not undo "read"
    EXPECT_EQ(m.at("consegne").at("a"), 3);
    registra_ricevuta(m, "c", 3, 150, tre);
    EXPECT_EQ(m.at("stato"), 3);
    // The three times are delivered, read and listened, with 0 for what has not happened.
    EXPECT_EQ(m.at("tempi").at("c"), (json::array{120, 150, 0}));

    // The state 9 of a failed message is a larger number than 2, so a plain rule of never going
    // down would keep it. A receipt must replace it all the same.
    json::object fallito{{"id", "1123456789abcdef"}, {"mio", true}, {"stato", 9}};
    registra_ricevuta(fallito, "a", 2, 5, {"a"});
    EXPECT_EQ(fallito.at("stato"), 2);  // it arrived after all

    registra_ascolto(m, "a", 160);
    // The answer follows the names passed in, not the receipts held: b and c are left out, and d
    // appears without ever having sent one, with true in place of a delivery time. Ada's first
    // receipt was already "read", so its time, 100, stands for the delivery as well.
    auto info = info_messaggio(m, {{"a", "Ada"}, {"d", "Dora"}});
    EXPECT_EQ(info.at("destinatari"), json::parse(R"([
        {"id":"a","nome":"Ada","consegnato":100,"letto":100,"ascoltato":160},
        {"id":"d","nome":"Dora","consegnato":true,"letto":null,"ascoltato":null}])"));
}

TEST(ArchivioChat, AMessageIsStoredOnceAndCountedUnread) {
    // The chat starts hidden from the list and with a timer of 60 seconds, so one arrival shows
    // the effect on both.
    json::object chat{{"id", "c"}, {"tipo", "diretta"}, {"timer", 60}, {"eliminata", true}};
    json::object m{{"id", "0123456789abcdef"}, {"mio", false}, {"tipo", "testo"}, {"testo", "ciao"}, {"ts", 1000}};
    EXPECT_TRUE(aggiungi_messaggio(chat, m));
    EXPECT_FALSE(aggiungi_messaggio(chat, m));  // the same id again
    // An id that is not of the expected form is refused, and nothing of the message is stored.
    json::object cattivo = m;
    cattivo["id"] = "../../etc";
    EXPECT_FALSE(aggiungi_messaggio(chat, cattivo));
    EXPECT_TRUE(aggiungi_messaggio(chat, riga_di_sistema("1123456789abcdef", "riga", 2000)));
    json::object mio = m;
    // A new id is needed here, or the message would be turned away as a repeat before its "mio"
    // mattered.
    mio["id"] = "2123456789abcdef";
    mio["mio"] = true;
    EXPECT_TRUE(aggiungi_messaggio(chat, mio));
    EXPECT_EQ(chat.at("messaggi").as_array().size(), 3u);
    EXPECT_EQ(chat.at("non_letti"), 1);  // neither the system line nor the own message
    // A new message brings a deleted chat back by removing the mark.
    EXPECT_FALSE(chat.contains("eliminata"));
    // The expiry is the message's time plus the timer in milliseconds: 1000 + 60 × 1000 = 61000.
    EXPECT_EQ(chat.at("messaggi").as_array()[0].at("scade"), 61000);

    // The chat of saved messages keeps no unread counter, even for a message that is not marked as
    // the user's own.
    json::object salvati{{"id", "salvati"}, {"tipo", "salvati"}};
    aggiungi_messaggio(salvati, m);
    EXPECT_FALSE(salvati.contains("non_letti"));
}

// A core over an in-memory file set, with a fake server that records the requests it receives. The
// core takes the addresses of both, so it must be declared after them: members are built in this
// order and destroyed in reverse.
class ElencoChat : public ::testing::Test {
protected:
    archivio::FileSet file;
    ServerFinto server;
    std::unique_ptr<Nucleo> nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&file, nullptr, nullptr, &server});

    // Calls a method through the core's table of methods, with its arguments as JSON text; the
    // name must be one the table knows.
    json::value chiama(std::string_view metodo, const json::array& args = {}) {
        return json::parse(trova_metodo(metodo)->esegui(*nucleo, Argomenti(json::serialize(args))));
    }
    // Prepares the state and saves it, then empties the list of changed files, so that later
    // checks see only what the calls under test wrote.
    void con_stato(const std::function<void(archivio::StatoNucleo&)>& f) {
        nucleo->bloccato([&](Sessione& s) -> json::value {
            f(s.stato());
            s.salva();
            return nullptr;
        });
        file.cambiati();
    }
    // A direct chat with one message that never expires. The first letter of the chat's id
    // completes the message's id to 16 characters, so chats need different first letters, from a
    // to f to keep it hexadecimal.
    static json::object chat(const std::string& id, std::int64_t ts, std::int64_t fissata = 0) {
        return json::object{{"id", id}, {"tipo", "diretta"}, {"nome", id}, {"fissata", fissata},
                            {"messaggi", json::array{json::object{{"id", "0123456789abcde" + id.substr(0, 1)},
                                                                  {"testo", "da " + id}, {"ts", ts}, {"scade", 0}}}}};
    }
};

// Pinned chats come first, the latest pin on top: d with 30, e with 20, c with 10, although their
// messages are the oldest. The others follow by their last message, b at 500 and then a at 100.
TEST_F(ElencoChat, PinnedFirstLatestPinnedOnTopThenByActivity) {
    con_stato([](archivio::StatoNucleo& st) {
        st.chat["a"] = chat("a", 100);
        st.chat["b"] = chat("b", 500);
        st.chat["c"] = chat("c", 50, 10);
        st.chat["d"] = chat("d", 60, 30);
        st.chat["e"] = chat("e", 70, 20);
        st.chat["f"] = chat("f", 900);
        // Its message at 900 would put f first among the unpinned, so its absence below is due to
        // the mark alone.
        st.chat["f"].as_object()["eliminata"] = true;
    });
    const auto elenco = chiama("elenco_chat");
    std::vector<std::string> ordine;
    for (const auto& c : elenco.at("chat").as_array()) ordine.emplace_back(c.at("id").as_string());
    EXPECT_EQ(ordine, (std::vector<std::string>{"d", "e", "c", "b", "a"}));
    const auto& b = elenco.at("chat").as_array()[3];
    EXPECT_EQ(b.at("ultimo").at("testo"), "da b");
    EXPECT_EQ(b.at("ts"), 500);
    EXPECT_EQ(b.at("attiva"), false);  // no group held
    EXPECT_TRUE(elenco.at("liste").is_array());
    // Building the list is local work and must not send the server anything.
    EXPECT_TRUE(server.ricevute.empty());
}

TEST_F(ElencoChat, ExpiredMessagesNeverShowAndReadingWritesOnlyWhenSomethingWent) {
    // Taken from the core's own clock, because the same clock decides what has expired.
    const std::int64_t adesso = nucleo->con_blocco([](Sessione& s) { return s.nucleo().orologio().adesso_ms(); });
    con_stato([&](archivio::StatoNucleo& st) {
        auto c = chat("a", adesso - 5000);
        auto& lista = c["messaggi"].as_array();
        lista[0].as_object()["scade"] = adesso + 3'600'000;
        // This one expired a millisecond ago, while the first message has another hour, so exactly
        // one of the two must go.
        lista.push_back(json::object{{"id", "1123456789abcdef"}, {"testo", "sparito"}, {"ts", adesso - 4000}, {"scade", adesso - 1}});
        st.chat["a"] = std::move(c);
    });
    auto letti = chiama("messaggi", {"a", false});
    ASSERT_EQ(letti.at("messaggi").as_array().size(), 1u);
    EXPECT_EQ(letti.at("messaggi").as_array()[0].at("testo"), "da a");
    EXPECT_FALSE(file.cambiati().empty());  // saved once, for what went
    // The expired message is already gone from the archive, so neither call has a reason to write.
    chiama("messaggi", {"a", false});
    chiama("elenco_chat");
    EXPECT_TRUE(file.cambiati().empty());
    EXPECT_EQ(chiama("messaggi", {"nessuna", false}).at("errore"), "chat non trovata");
}

// Switching read receipts off concerns what others learn, not the user's own unread counter.
TEST_F(ElencoChat, ReadingWithReceiptsOffClearsTheCounterAndSendsNothing) {
    con_stato([](archivio::StatoNucleo& st) {
        auto c = chat("a", 100);
        c["non_letti"] = 1;
        st.chat["a"] = std::move(c);
        st.privacy.letture = false;
    });
    // The second argument marks the chat as read, which takes the counter from 1 to 0.
    EXPECT_EQ(chiama("messaggi", {"a", true}).at("nonLetti"), 0);
    EXPECT_TRUE(server.ricevute.empty());
    EXPECT_EQ(chiama("elenco_chat").at("chat").as_array()[0].at("nonLetti"), 0);
}

}  // namespace

namespace {

TEST(Indice, FoldedWordsMatchWhereAWordBegins) {
    // Folding lowers the case, drops accents and punctuation, and reduces runs of spaces to one.
    // The Polish letter has no accent that could be split off in Unicode, so it needs a rule of
    // its own.
    EXPECT_EQ(messaggi::piega("Perché NON   vieni, Łukasz? «Città»"), "perche non vieni lukasz citta");
    archivio::FileSet file;
    {
        // The inner block ends the first index before the second is built, so what the second
        // knows can only come from the file that scrivi wrote.
        messaggi::Indice indice(file);
        indice.metti("a", "0000000000000001", "Domani andiamo al mare");
        indice.metti("b", "0000000000000002", "Il marito di Ada");
        indice.metti("a", "0000000000000003", "Caffè alle dieci?");
        indice.scrivi(file);
    }
    messaggi::Indice indice(file);  // read back from indice.bin
    EXPECT_EQ(indice.quanti(), 3u);
    // An empty chat id searches all chats; otherwise only the results from that chat are given.
    auto ids = [&](std::string_view q, const std::string& chat = {}) {
        std::vector<std::string> out;
        for (const auto& t : indice.cerca(q, 10, chat)) out.push_back(t.id);
        return out;
    };
    EXPECT_EQ(ids("mar"), (std::vector<std::string>{"0000000000000002", "0000000000000001"}));  // newest first
    EXPECT_EQ(ids("MAR", "a"), (std::vector<std::string>{"0000000000000001"}));
    // Each word of the query must begin some word of the message, but they need not be neighbours:
    // "alle" stands between these two.
    EXPECT_EQ(ids("caffe dieci"), (std::vector<std::string>{"0000000000000003"}));
    EXPECT_TRUE(ids("are").empty());  // inside a word, not at its start
    // A query that folds to nothing finds nothing, instead of matching every message.
    EXPECT_TRUE(ids("  ").empty());
    indice.metti("a", "0000000000000001", "Domani andiamo in montagna");  // an edit replaces
    EXPECT_EQ(ids("mar"), (std::vector<std::string>{"0000000000000002"}));
    indice.togli_chat("b");
    EXPECT_TRUE(ids("mar").empty());
    // Three were put in and one chat with a single message was removed. The edited message counts
    // once, because its second text replaced the first.
    EXPECT_EQ(indice.quanti(), 2u);
}

// Follows one chat through export, space accounting, partial clean-up and deletion. The steps
// share the same archive, so their order matters: the totals after the clean-up rest on the files
// created at the start.
TEST_F(ElencoChat, ExportDeletionSpaceAndDownloadSettings) {
    const std::string foto(32, 'a'), pdf(32, 'b');
    auto comando = [&](std::string_view nome, const json::object& dati) {
        return json::parse(nucleo->comando(nome, json::serialize(dati)));
    };
    nucleo->bloccato([&](Sessione& s) -> json::value {
        auto& st = s.stato();
        st.rubrica["fedcba9876543210"] = "Ada";
        // The slashes and the control character in the name test what the export makes of it when
        // it becomes a file name.
        st.chat["x"] = json::object{{"id", "x"}, {"tipo", "diretta"}, {"nome", "Ada/../\x01Rossi"}, {"messaggi", json::array{}}};
        memorizza(s, "x", {{"id", "0000000000000001"}, {"mio", false}, {"da", "fedcba9876543210"}, {"tipo", "testo"}, {"testo", "Ciao"}, {"ts", 0}});
        memorizza(s, "x", {{"id", "0000000000000002"}, {"mio", true}, {"tipo", "allegato"}, {"testo", ""}, {"ts", 0},
                           {"allegato", json::object{{"tipo", "foto"}, {"aid", foto}, {"byte", 1000}, {"locale", true}}}});
        memorizza(s, "x", {{"id", "0000000000000003"}, {"mio", true}, {"tipo", "allegato"}, {"testo", ""}, {"ts", 0},
                           {"allegato", json::object{{"tipo", "file"}, {"nome", "a.pdf"}, {"aid", pdf}, {"byte", 50}, {"locale", true}}}});
        // The files on disk have the sizes that the records state, 1000 and 50 bytes, so the
        // figures below agree whichever is counted.
        s.file().write(allegati::file_di(foto), cripto::Bytes(1000, 1));
        s.file().write(allegati::file_di(pdf), cripto::Bytes(50, 1));
        // Creates the chat of saved messages, which must survive the attempt to delete it and be
        // the only one listed at the end.
        chat_dei_salvati(st);
        s.salva();
        return nullptr;
    });
    file.cambiati();

    auto esportata = comando("esporta_chat", {{"chat", "x"}});
    // Stops with the whole answer printed if the export failed; reading "nome" from an error
    // answer would throw.
    ASSERT_TRUE(esportata.as_object().contains("nome")) << esportata;
    // Characters that do not belong in a file name become underscores, and the slash and control
    // character side by side leave only one.
    EXPECT_EQ(esportata.at("nome"), "Chat Ada_.._Rossi.txt");
    const std::string testo(esportata.at("testo").as_string());
    // Inside the text the name stays exactly as it was stored; only the file name is changed.
    EXPECT_EQ(testo.substr(0, testo.find('\n')), "Chat «Ada/../\x01Rossi» esportata da Orvena Chat");
    // The sender is shown by the name in the address book, not by the account id, and the user's
    // own messages appear under "Tu".
    EXPECT_NE(testo.find("] Ada: Ciao\n"), std::string::npos);
    EXPECT_NE(testo.find("] Tu: 📄 a.pdf"), std::string::npos);

    auto spazio = comando("spazio", {});
    EXPECT_EQ(spazio.at("totale"), 1050);
    EXPECT_EQ(spazio.at("chat").as_array()[0].at("tipi"), json::parse(R"({"foto":1000,"file":50})"));
    EXPECT_EQ(spazio.at("scarica"), json::parse(R"({"foto":"sempre","video":"sempre","file":"sempre"})"));
    // Only the kinds named are removed: the photo's 1000 bytes in one file go, and the document's
    // 50 remain.
    EXPECT_EQ(comando("libera_spazio", {{"chat", "x"}, {"tipi", json::array{"foto"}}}), json::parse(R"({"liberati":1000,"file":1})"));
    EXPECT_EQ(comando("spazio", {}).at("totale"), 50);
    // The message itself stays in the chat, with its attachment marked as removed.
    EXPECT_EQ(chiama("messaggi", {"x", false}).at("messaggi").as_array()[1].at("allegato").at("tolto"), true);

    EXPECT_EQ(comando("imposta_scarica", {{"video", "wifi"}, {"file", "mai"}}), json::parse(R"({"ok":true})"));
    // A refused value changes nothing: "foto" is still "sempre" when the settings are read again
    // below.
    EXPECT_EQ(comando("imposta_scarica", {{"foto", "talvolta"}}).at("errore"), "Valore non valido");
    EXPECT_EQ(comando("rete", {{"wifi", false}}), json::parse(R"({"ok":true})"));
    spazio = comando("spazio", {});
    EXPECT_EQ(spazio.at("scarica"), json::parse(R"({"foto":"sempre","video":"wifi","file":"mai"})"));
    EXPECT_EQ(spazio.at("wifi"), false);

    EXPECT_EQ(comando("elimina_chat", {{"chat", "salvati"}}).at("errore"), "I messaggi salvati non si eliminano: svuotali");
    EXPECT_EQ(comando("elimina_chat", {{"chat", "nessuna"}}).at("errore"), "Chat non trovata");
    EXPECT_EQ(comando("elimina_chat", {{"chat", "x"}}), json::parse(R"({"ok":true})"));
    // A new index built from the file set shows that the deletion reached the stored file, not
    // only the copy in memory.
    EXPECT_EQ(messaggi::Indice(file).quanti(), 0u);
    // Deleting the chat also deletes the attachment files of its messages; the photo was already
    // gone.
    EXPECT_FALSE(file.esiste(allegati::file_di(pdf)));
    std::vector<std::string> visibili;
    const auto elenco = chiama("elenco_chat");
    ASSERT_TRUE(elenco.as_object().contains("chat")) << elenco;
    for (const auto& c : elenco.at("chat").as_array()) visibili.emplace_back(c.at("id").as_string());
    EXPECT_EQ(visibili, std::vector<std::string>{"salvati"});
}

}  // namespace

// The third argument limits the number of messages and the fourth names the one before which the
// window ends, so a view can load older messages step by step.
TEST_F(ElencoChat, MessagesComeInWindowsEndingBeforeAGivenMessage) {
    con_stato([](archivio::StatoNucleo& st) {
        json::array lista;
        for (int i = 0; i < 10; ++i)
            lista.push_back(json::object{{"id", "m" + std::to_string(i)}, {"testo", "t"}, {"ts", 100 + i}, {"scade", 0}});
        st.chat["a"] = json::object{{"id", "a"}, {"tipo", "diretta"}, {"nome", "a"}, {"messaggi", std::move(lista)}};
    });
    const auto ids = [](const json::value& r) {
        std::vector<std::string> out;
        for (const auto& m : r.at("messaggi").as_array()) out.emplace_back(m.at("id").as_string());
        return out;
    };
    // "altri" tells whether older messages remain before the window. Three before m7 are m4 to m6,
    // with m7 itself left out and more to come; before m2 only two are left, so the window is
    // shorter and "altri" is false. An unknown id ends the window at the newest message, and a
    // negative limit acts like 0.
    struct Caso {
        json::array args;
        std::vector<std::string> attesi;
        bool altri;
    } casi[] = {
        {{"a", false}, {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}, false},
        {{"a", false, 3}, {"m7", "m8", "m9"}, true},
        {{"a", false, 3, "m7"}, {"m4", "m5", "m6"}, true},
        {{"a", false, 3, "m2"}, {"m0", "m1"}, false},
        {{"a", false, 0}, {}, true},                     // the head only: typing and presence
        {{"a", false, 50, "sconosciuto"}, {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"}, false},
        {{"a", false, -4}, {}, true},
    };
    for (const auto& c : casi) {
        const auto r = chiama("messaggi", c.args);
        EXPECT_EQ(ids(r), c.attesi) << json::serialize(c.args);
        EXPECT_EQ(r.at("altri"), c.altri) << json::serialize(c.args);
    }
    // Reading wrote nothing.
    EXPECT_TRUE(file.cambiati().empty());
}
