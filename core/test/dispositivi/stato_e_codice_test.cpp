// What a new device receives of the principal's state, and the account security code.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <iostream>

#include "archivio/file_set.h"
#include "cripto/curve25519.h"
#include "cripto/random.h"
#include "dispositivi/codice_account.h"
#include "dispositivi/pacchetto_collega.h"
#include "dispositivi/stato_copiato.h"
#include "nucleo/nucleo.h"

namespace {

namespace json = boost::json;

TEST(StatoCopiato, CredentialsGoAndChatsKeepTheirRecentHistory) {
    // Every field set here differs from its cleared form, so a field that was wrongly copied shows
    // up in the checks below.
    archivio::StatoNucleo st;
    st.id = "0123456789abcdef";
    st.token = "segreto";
    st.numero = "+393331234567";
    st.firma_pub = cripto::Bytes(32, 1);
    st.dispositivo = "00112233445566aa";
    st.chiave_account = cripto::Bytes(32, 2);
    st.certificato = "cc";
    st.collega = json::object{{"cid", "x"}};
    st.backup = json::object{{"auto", true}};
    st.codice_bloccate = "1234";
    st.gruppo_chat = {{"47aa", "g:47aa"}};
    st.rinnovi = {{"x", {1, 2}}};
    st.collegamenti = json::array{json::object{{"dev", "x"}}};
    st.ultimo_seq = 99;
    st.gen = 7;
    st.dispositivi_noti = {{"00112233445566aa", "Portatile"}};
    json::array messaggi;
    // Messages are numbered from 0 to 999 so that the ids tell which ones were kept. The odd ones
    // have an attachment marked as local, the even ones a null in its place.
    for (int i = 0; i < 1000; ++i) {
        json::object m{{"id", std::to_string(i)}};
        if (i % 2) m["allegato"] = json::object{{"locale", true}, {"nome", "a.jpg"}};
        else m["allegato"] = nullptr;
        messaggi.push_back(std::move(m));
    }
    st.chat["g:47aa"] = json::object{{"id", "g:47aa"}, {"tipo", "gruppo"}, {"suono", "campanello"},
                                     {"gruppi", json::array{"47aa"}}, {"messaggi", std::move(messaggi)}};
    // This chat has no "gruppi" field, to show that the copy adds an empty one.
    st.chat["abc"] = json::object{{"id", "abc"}, {"tipo", "diretta"}, {"messaggi", json::array{json::object{{"id", "m"}}}}};

    const json::object copia = collega::stato_da_copiare(st).as_object();
    // Credentials and device-bound fields are present but null, not missing, so the copy keeps the
    // shape of a state record.
    for (const char* campo :
         {"token", "firma_pub", "dispositivo", "chiave_account", "certificato", "collega", "backup", "codice_bloccate"})
        EXPECT_TRUE(copia.at(campo).is_null()) << campo;
    // The tables that tie chats to groups, the pending renewals and the list of links are emptied,
    // and the counters go back to 0: they describe the old device's progress, not the new one's.
    EXPECT_EQ(copia.at("gruppo_chat"), json::object{});
    EXPECT_EQ(copia.at("rinnovi"), json::object{});
    EXPECT_EQ(copia.at("collegamenti"), json::array{});
    EXPECT_EQ(copia.at("ultimo_seq"), 0);
    EXPECT_EQ(copia.at("gen"), 0);
    EXPECT_EQ(copia.at("id"), "0123456789abcdef");
    EXPECT_EQ(copia.at("numero"), "+393331234567");
    // The names of known devices belong to the account and are copied.
    EXPECT_EQ(copia.at("dispositivi_noti").at("00112233445566aa"), "Portatile");

    const auto& gruppo = copia.at("chat").at("g:47aa").as_object();
    EXPECT_FALSE(gruppo.contains("suono"));
    // The group list inside each chat is emptied along with gruppo_chat above; a list left here
    // would name groups the copied table no longer knows.
    EXPECT_EQ(gruppo.at("gruppi"), json::array{});
    const auto& tenuti = gruppo.at("messaggi").as_array();
    // Only the last 300 messages of a chat are copied: of 1000, the first one kept is number 1000
    // - 300 = 700, and the order is unchanged.
    ASSERT_EQ(tenuti.size(), 300u);
    EXPECT_EQ(tenuti.front().at("id"), "700");
    EXPECT_EQ(tenuti.back().at("id"), "999");
    for (const auto& m : tenuti) {
        if (m.at("allegato").is_null()) continue;
        // Only the "locale" mark is turned off; the rest of the attachment, such as its name,
        // stays.
        EXPECT_EQ(m.at("allegato").at("locale"), false);
        EXPECT_EQ(m.at("allegato").at("nome"), "a.jpg");
    }
    EXPECT_EQ(copia.at("chat").at("abc").at("messaggi").as_array().size(), 1u);
    EXPECT_EQ(copia.at("chat").at("abc").at("gruppi"), json::array{});
    // The copy reads back as a state record.
    EXPECT_EQ(archivio::leggi_stato(json::serialize(copia)).chat.size(), 2u);
}

// 200 chats of 300 messages each would not fit a request: the oldest messages of all
// chats are left out and the approval's body stays under the server's 8 MiB.
TEST(StatoCopiato, ALongHistoryIsCutFromTheOldestToFitTheServerLimit) {
    archivio::StatoNucleo st;
    st.id = "0123456789abcdef";
    // 200 chats of 300 messages make 60000. Messages are a minute apart and each chat is shifted
    // by c milliseconds, at most 199, so message i of any chat is older than message i + 1 of
    // every other. Cutting the oldest first therefore shortens the chats about evenly and empties
    // none.
    for (int c = 0; c < 200; ++c) {
        json::array messaggi;
        for (int i = 0; i < 300; ++i)
            messaggi.push_back(json::object{{"id", "00000000000" + std::to_string(10000 + i)},
                                            {"mio", i % 2 == 0},
                                            {"da", "fedcba9876543210"},
                                            {"tipo", "testo"},
                                            {"testo", "Ci vediamo domani alle dieci davanti alla stazione, porto io i biglietti."},
                                            {"ts", 1'800'000'000'000 + i * 60'000 + c},
                                            {"stato", 3},
                                            {"scade", 0},
                                            {"allegato", nullptr},
                                            {"consegne", json::object{{"fedcba9876543210", 3}}},
                                            {"tempi", json::object{{"fedcba9876543210", json::array{1, 2, 0}}}},
                                            {"reazioni", json::object{}},
                                            {"modificato", 0}});
        const std::string id = "chat" + std::to_string(c);
        st.chat[id] = json::object{{"id", id}, {"tipo", "diretta"}, {"messaggi", std::move(messaggi)}};
    }
    const json::value copia = collega::stato_da_copiare(st);
    const std::string testo = json::serialize(copia);
    // byte_copiati limits the plain JSON, before sealing. The package travels as base64, which
    // adds a third, so for a body under 8 MiB (8388608 bytes) the JSON has to stay below about 6
    // MiB.
    EXPECT_LE(testo.size(), collega::byte_copiati);

    const json::object contenuto{{"v", 1}, {"stato", copia}};
    const auto chiave = cripto::x25519_generate();
    // The body is built with the fields of a real approval, because the limit applies to the whole
    // request and not just to the package.
    const std::string corpo = json::serialize(json::object{
        {"cid", std::string(32, 'a')}, {"dispositivo", std::string(16, 'b')}, {"nome", "Portatile"}, {"tipo", "computer"},
        {"pacchetto", collega::sigilla(contenuto, chiave.public_key, std::string(32, 'a'), cripto::system_random())}});
    EXPECT_LT(corpo.size(), 8u * 1024 * 1024);

    // Every chat keeps its newest messages, in order; what went is the oldest.
    std::size_t tenuti = 0;
    for (const auto& [id, chat] : copia.at("chat").as_object()) {
        const auto& m = chat.at("messaggi").as_array();
        ASSERT_FALSE(m.empty()) << id;
        // The id of message 299, the last one built for each chat: the cut may only take from the
        // front.
        EXPECT_EQ(m.back().at("id"), "0000000000010299");
        for (std::size_t i = 1; i < m.size(); ++i) EXPECT_LT(m[i - 1].at("ts").as_int64(), m[i].at("ts").as_int64());
        tenuti += m.size();
    }
    // Shows that something really was cut. If all 60000 messages fitted, the size checks above
    // would prove nothing about the cutting.
    EXPECT_LT(tenuti, 60000u);
    std::cout << "link package: " << tenuti << " of 60000 messages kept, " << testo.size() << " bytes of JSON, "
              << corpo.size() << " bytes of request body\n";
}

TEST(CodiceAccount, SixGroupsOfFiveDigitsAndItsQr) {
    // The key is the bytes 0 to 31, fixed so that the code can be compared with a constant.
    const cripto::Bytes chiave = [] {
        cripto::Bytes k(32);
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
        return k;
    }();
    const auto c = collega::calcola_codice_account("0123456789abcdef", chiave);
    // Constants, not values worked out again: a changed derivation would make devices show
    // different codes for the same account, and fails here.
    EXPECT_EQ(c.numero, "16408 24465 40596 33993 15626 73969");
    EXPECT_EQ(c.qr, "DIVODIDIRA:ACCOUNT:V1:358c7e7442dca330a99c9fdcb42abe70d60e29d5e7ca5f53886ef010fcc493b2");
    // A different last digit in the account id, or one flipped bit in the last key byte below,
    // must change the number: the code depends on both.
    EXPECT_NE(collega::calcola_codice_account("0123456789abcdee", chiave).numero, c.numero);
    cripto::Bytes altra = chiave;
    altra[31] ^= 1;
    EXPECT_NE(collega::calcola_codice_account("0123456789abcdef", altra).numero, c.numero);
}

TEST(CodiceAccount, ComandiSuUnAccountELinkedKeyFirst) {
    archivio::FileSet file;
    // Only the storage is handed in, with no scripted server: the code is computed from the local
    // state. file is declared first so that it outlives the core that points to it.
    auto nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&file});
    auto comando = [&](const char* nome, const json::object& dati) {
        return json::parse(nucleo->comando(nome, json::serialize(dati)));
    };
    EXPECT_EQ(comando("codice_account", {}), json::parse(R"({"errore":"Non sei registrato","stato":401})"));

    const cripto::Bytes propria(32, 5), dell_account(32, 6);
    // Setting the id and the signing key directly is enough to count as registered; before it the
    // command answers 401.
    nucleo->con_blocco([&](Sessione& s) {
        s.stato().id = "0123456789abcdef";
        s.stato().firma_pub = propria;
    });
    const auto principale = collega::calcola_codice_account("0123456789abcdef", propria);
    EXPECT_EQ(comando("codice_account", {}), (json::value{{"numero", principale.numero}, {"qr", principale.qr}}));

    // A linked device shows the code of the account key, not of its own signing key.
    nucleo->con_blocco([&](Sessione& s) { s.stato().chiave_account = dell_account; });
    // Once chiave_account is set it takes the place of firma_pub, so the principal and its linked
    // devices show one code for the account.
    const auto collegato = collega::calcola_codice_account("0123456789abcdef", dell_account);
    EXPECT_EQ(comando("codice_account", {}).at("numero"), json::value(collegato.numero));

    // Spaces around the scanned text are ignored. A well-formed code for another key, one with its
    // last character missing and an empty text all give false, not an error.
    struct Caso {
        std::string letto;
        bool coincide;
    } casi[] = {
        {collegato.qr, true},
        {"  " + collegato.qr + " \n", true},
        {principale.qr, false},
        {collegato.qr.substr(0, collegato.qr.size() - 1), false},
        {"", false},
    };
    for (const auto& c : casi)
        EXPECT_EQ(comando("confronta_codice_account", {{"letto", c.letto}}).at("coincide"), c.coincide) << c.letto;
}

}  // namespace
