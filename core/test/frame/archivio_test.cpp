/*
 * Checks how the core's state reaches its file set and comes back: which files a save writes, the
 * generation number, the key store's encoding, and the text form of the state record. The first
 * tests open a Nucleo over a FileSet, change the state under the core's lock, save, and then look
 * at the files or at the list of changed names. Asking for that list also empties it, so a second
 * call straight after the first must give nothing. The StatoNucleo tests work on the JSON text
 * alone, except the last, which calls salva directly and compares the file with a full
 * serialisation.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <stdexcept>

#include "archivio/archivio.h"
#include "archivio/errore_archivio.h"
#include "nucleo/nucleo.h"

using namespace archivio;
namespace json = boost::json;

namespace {

// Copies the bytes one for one, so content with zero bytes keeps its length and can be compared.
std::string testo(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A state-changing operation as later operations will be: change, save, answer.
std::string cambia_info(Nucleo& nucleo, std::string info) {
    // The lambda's JSON value comes back from bloccato as text, so a caller can compare the answer
    // with a literal string.
    return nucleo.bloccato([&](Sessione& s) -> json::value {
        s.stato().info_mia = info;
        s.salva();
        return json::object{{"ok", true}};
    });
}

}  // namespace

// A save into an empty file set creates all three files, even those whose content is still empty
// of entries.
TEST(Archivio, FirstSaveWritesGenMlsAndStatoInOrder) {
    FileSet file;
    auto nucleo = Nucleo::apri("web", Bytes(32, 0), "http://x", {&file});
    EXPECT_EQ(cambia_info(*nucleo, "ciao"), R"({"ok":true})");
    auto cambiati = file.cambiati();
    ASSERT_EQ(cambiati.size(), 3u);
    EXPECT_EQ(cambiati[0].nome, "gen");
    // A fresh state holds generation 0, so the first save writes 1, as decimal text.
    EXPECT_EQ(testo(*cambiati[0].dati), "1");
    EXPECT_EQ(cambiati[1].nome, "mls.bin");
    // A key store without entries is written as four zero bytes, not as an empty file.
    EXPECT_EQ(testo(*cambiati[1].dati), std::string(4, '\0'));
    EXPECT_EQ(cambiati[2].nome, "stato.bin");
    EXPECT_EQ(leggi_stato(testo(*cambiati[2].dati)).info_mia, "ciao");
    EXPECT_TRUE(file.cambiati().empty());
}

// A save must write a generation above both the one in the file gen and the one in stato.bin. A
// gen file that holds no number does not stop it: with "junk" there, the state's own 5 gives 6,
// and with nothing there, the state's 2 gives 3.
TEST(Archivio, SaveRaisesAboveBothGenerations) {
    struct Case {
        const char* file_gen;
        int state_gen;
        const char* expected;
    };
    for (auto c : {Case{"5", 5, "6"}, Case{"+5", 5, "6"}, Case{"junk", 5, "6"}, Case{"", 2, "3"}}) {
        FileSet file;
        file.importa("stato.bin", cripto::to_bytes("{\"gen\":" + std::to_string(c.state_gen) + "}"));
        file.importa("gen", cripto::to_bytes(c.file_gen));
        auto nucleo = Nucleo::apri("", {}, "", {&file});
        cambia_info(*nucleo, "x");
        EXPECT_EQ(testo(*file.read("gen")), c.expected) << c.file_gen;
    }
    // Another writer went further while this object still held generation 5.
    FileSet file;
    file.importa("stato.bin", cripto::to_bytes(R"({"gen":5})"));
    file.importa("gen", cripto::to_bytes("5"));
    auto nucleo = Nucleo::apri("", {}, "", {&file});
    // importa plays the other writer here: it replaces the content under the open core without
    // going through its save. Both files move to 9 together, as a real save would leave them.
    file.importa("stato.bin", cripto::to_bytes(R"({"gen":9,"info_mia":"altro"})"));
    file.importa("gen", cripto::to_bytes("9"));
    EXPECT_NE(nucleo->stato().find("\"info\":\"altro\""), std::string::npos);  // reloaded first
    cambia_info(*nucleo, "mio");
    // Counting on from the generation 5 found at opening would give 6, below the other writer's 9.
    // The state reloaded above makes it 9 + 1 = 10.
    EXPECT_EQ(testo(*file.read("gen")), "10");
}

// Changes are kept per name and not as a log of calls. The list comes out sorted by name, so "a"
// is first although "b" was written before "a" was removed.
TEST(Archivio, FileSetReportsEachNameOnceWithItsLatestState) {
    FileSet file;
    file.importa("a", cripto::to_bytes("1"));
    EXPECT_TRUE(file.cambiati().empty());  // imports are not changes
    file.write("b", cripto::to_bytes("x"));
    file.write("b", cripto::to_bytes("y"));
    file.remove("a");
    // A removal is reported even for a name the set never held.
    file.remove("mai-esistito");
    file.write("c", cripto::to_bytes("z"));
    // Written and removed between two readings of the list, "c" is still reported, as a removal,
    // because only its latest state counts.
    file.remove("c");
    auto cambiati = file.cambiati();
    ASSERT_EQ(cambiati.size(), 4u);
    EXPECT_EQ(cambiati[0].nome, "a");
    // An entry without dati means that the file was removed; one with dati carries its whole new
    // content.
    EXPECT_FALSE(cambiati[0].dati);
    EXPECT_EQ(testo(*cambiati[1].dati), "y");
    EXPECT_EQ(cambiati[2].nome, "c");
    EXPECT_FALSE(cambiati[2].dati);
    EXPECT_EQ(cambiati[3].nome, "mai-esistito");
    EXPECT_TRUE(file.cambiati().empty());
}

TEST(Archivio, MlsKeyStoreRoundTripsAndIgnoresTrailingBytes) {
    MlsKeyStore store;
    // 300 bytes do not fit a length kept in one byte, so the value also shows that longer lengths
    // survive the round trip.
    store.put(cripto::to_bytes("gruppo"), Bytes(300, 7));
    // An empty key is a key like the others and must be found again by get.
    store.put(Bytes{}, cripto::to_bytes("vuota"));
    Bytes encoded = store.encode();
    encoded.push_back(0xff);
    MlsKeyStore back = MlsKeyStore::decode(encoded);
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(*back.get(cripto::to_bytes("gruppo")), Bytes(300, 7));
    EXPECT_EQ(*back.get(Bytes{}), cripto::to_bytes("vuota"));
    // Takes the extra byte off again; otherwise the cut at size() - 1 would only drop that byte
    // and the store would decode without error.
    encoded.pop_back();
    // The cuts fall short of the four bytes that even an empty store takes, early in the entries,
    // and one byte before the end. Extra bytes are tolerated, missing ones are an error.
    for (std::size_t cut : {std::size_t{3}, std::size_t{8}, encoded.size() - 1})
        EXPECT_THROW(MlsKeyStore::decode(cripto::ByteView(encoded).first(cut)), ErroreArchivio) << cut;
}

// The order of the fields in the written text is part of the format: the test pins the beginning
// and the end of the text and then demands an identical second writing.
TEST(StatoNucleo, FieldsAreWrittenInOrderAndRoundTrip) {
    StatoNucleo s;
    s.ufficiali = {"u"};
    s.id = "acc";
    s.token = "tok";
    s.firma_pub = Bytes{0, 1, 255};
    s.chat["c1"] = json::object{{"id", "c1"}, {"tipo", "diretta"}, {"contatto", "c1"}, {"messaggi", json::array{}}};
    s.chiavi_viste["x"] = {Bytes{1}, Bytes{2, 3}};
    // The second number is above the largest signed 32-bit value, 2147483647, and must come back
    // unchanged.
    s.rinnovi["g"] = {-5, 4000000000u};
    // Given as z, a, the names are expected as a, z in the text, so the order of insertion leaves
    // no trace.
    s.bloccati = {"z", "a"};
    s.foto_contatti["x"] = {"f", "k", "n", "s"};
    s.privacy.letture = false;
    s.privacy.gruppi_lista = {"q"};
    s.ultimo_accesso["x"] = -1;
    // The largest unsigned 64-bit number; passing through a signed integer or a double on the way
    // would change it.
    s.ultimo_seq = 18446744073709551615u;
    s.gen = 42;
    s.collega = json::object{{"cid", "c"}};
    s.storie["a"] = json::array{json::object{{"id", 1}}};
    s.privacy_storie = "amici";
    s.e_bot = true;
    s.privacy_gruppi_invio = "tutti";

    std::string written = scrivi_stato(s);
    // rfind with position 0 can only match at the very start, so a result of 0 means the text
    // begins with this prefix. The proxy was never set and is written as null, not left out.
    EXPECT_EQ(written.rfind(R"({"ufficiali":["u"],"id":"acc","token":"tok","proxy":null,)", 0), 0u);
    EXPECT_NE(written.find(R"("bloccati":["a","z"])"), std::string::npos);
    EXPECT_NE(written.find(R"("rinnovi":{"g":[-5,4000000000]})"), std::string::npos);
    std::string last =
        R"("e_bot":true,"privacy_gruppi_invio":"tutti","invii_gruppo":{},"ricevute_in_uscita":{},"in_attesa_welcome":[]})";
    EXPECT_EQ(written.substr(written.size() - last.size()), last);
    // Reading and writing again must give the same bytes, which also covers the fields that have
    // no check of their own above.
    EXPECT_EQ(scrivi_stato(leggi_stato(written)), written);
}

TEST(StatoNucleo, MissingNullAndUnknownFieldsReadAsDefaults) {
    // One input mixes the cases: a field given, fields that are null, an object with only one of
    // its fields, and a key the record does not know.
    StatoNucleo s = leggi_stato(R"({"id":"a","chat":null,"privacy":{"foto":"nessuno"},"gen":null,"nuovo":{"x":1}})");
    EXPECT_EQ(s.id, "a");
    EXPECT_FALSE(s.token);
    EXPECT_TRUE(s.chat.empty());
    EXPECT_EQ(s.privacy.foto, "nessuno");
    // An incomplete privacy object changes only what it names; the other fields keep their
    // defaults.
    EXPECT_EQ(s.privacy.ultimo, "contatti");
    EXPECT_TRUE(s.privacy.letture);
    EXPECT_EQ(s.privacy.gruppi, "tutti");
    EXPECT_EQ(s.gen, 0u);
    StatoNucleo expected;
    expected.id = "a";
    expected.privacy.foto = "nessuno";
    // Comparing the written forms covers every field the writer puts out, and shows that the
    // unknown key "nuovo" left nothing behind.
    EXPECT_EQ(scrivi_stato(s), scrivi_stato(expected));
}

// The key in the map is what a chat is repaired from. "acc9" has an empty type and neither id nor
// contact, so it becomes a direct chat with "acc9" in both; "acc7" has only its empty id filled
// in.
TEST(StatoNucleo, OlderChatsAreRepairedOnLoad) {
    StatoNucleo s = leggi_stato(
        R"({"chat":{"acc9":{"tipo":""},"g:ab":{"id":"g:ab","tipo":"gruppo","nome":"N"},"acc7":{"id":"","tipo":"diretta","contatto":"acc7"}}})");
    EXPECT_EQ(s.chat.at("acc9").as_object().at("id"), "acc9");
    EXPECT_EQ(s.chat.at("acc9").as_object().at("tipo"), "diretta");
    EXPECT_EQ(s.chat.at("acc9").as_object().at("contatto"), "acc9");
    EXPECT_EQ(s.chat.at("g:ab").as_object().at("tipo"), "gruppo");
    // A group has no single contact, so the repair must not add one.
    EXPECT_FALSE(s.chat.at("g:ab").as_object().contains("contatto"));
    EXPECT_EQ(s.chat.at("acc7").as_object().at("id"), "acc7");
}

// Null or missing fields fall back to defaults, but a value of the wrong kind stops the load. 256
// and -1 lie just outside a byte, a renewal needs a pair of numbers, and the last two inputs are
// not complete JSON at all.
TEST(StatoNucleo, WrongTypesAreLoadErrors) {
    for (const char* bad : {R"({"firma_pub":[256]})", R"({"firma_pub":[-1]})", R"({"gen":-1})",
                            R"({"rinnovi":{"g":[1]}})", R"({"bloccati":"a"})", R"({"chat":{"c":5}})",
                            R"({"privacy":{"letture":"si"}})", R"({"ultimo_seq":1.5})", "", "nul"})
        EXPECT_THROW(leggi_stato(bad), ErroreArchivio) << bad;
}

// A save copies the chats nobody reached for writing from the stato.bin it wrote last:
// whatever path changed a chat, the file must equal the whole record serialised again.
TEST(StatoNucleo, SaveCopiesOnlyUnchangedChatsFromTheFileItWrote) {
    FileSet file;
    StatoNucleo stato;
    MlsKeyStore mls;
    for (int i = 0; i < 6; ++i)
        stato.chat["c" + std::to_string(i)] = json::object{{"id", "c" + std::to_string(i)}, {"messaggi", json::array{"a"}}};
    // The whole record serialised again is the reference: however many chats a save copied, the
    // file must match it byte for byte.
    const auto uguale_al_tutto = [&] { return testo(*file.read(file_stato)) == scrivi_stato(stato); };
    salva(file, stato, mls);
    ASSERT_TRUE(uguale_al_tutto());
    // The changes run in order on the same state, so each starts from the file and the record that
    // the one before left. The last two change the base of the copies instead of one chat: the
    // file is replaced by other bytes, then the record is read anew.
    const std::vector<std::pair<const char*, std::function<void()>>> cambi = {
        {"operator[]", [&] { stato.chat["c1"].as_object()["nome"] = "più lungo di prima"; }},
        {"if_contains", [&] { stato.chat.if_contains("c2")->as_object().erase("messaggi"); }},
        {"erase", [&] { stato.chat.erase("c0"); }},
        {"nuova", [&] { stato.chat["c9"] = json::object{{"id", "c9"}}; }},
        {"tolta e rimessa", [&] { stato.chat.erase("c3"), stato.chat["c3"] = json::object{{"id", "x"}}; }},
        {"tutte", [&] { stato.chat.modifica_tutte()["c4"].as_object()["n"] = 1; }},
        {"file sostituito", [&] { file.importa(file_stato, Bytes(40, '{')); }},
        {"stato ricaricato", [&] { stato = leggi_stato(testo(*file.read(file_stato))); }},
    };
    for (const auto& [nome, cambia] : cambi) {
        cambia();
        salva(file, stato, mls);
        EXPECT_TRUE(uguale_al_tutto()) << nome;
        salva(file, stato, mls);  // nothing marked: every chat copied
        EXPECT_TRUE(uguale_al_tutto()) << nome;
    }
    // A change that bypasses the marks is caught by the tests' check: the copy is used.
    controlla_copie(true);
    // The cast removes const from the read-only view, so c5 changes without being marked for
    // writing.
    const_cast<json::object&>(stato.chat.tutte())["c5"].as_object()["nome"] = "di nascosto";
    EXPECT_THROW(salva(file, stato, mls), std::logic_error);
}
