/*
 * Checks the strict base64 decoder and the encoder against each other, first with a table of
 * accepted and refused texts, then with round trips over raw bytes. Each accepted text must also
 * be what the encoder gives for its data.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "regole/base64.h"

using namespace orvena::desktop;

// The refused rows have wrong padding, foreign characters, white space, or leftover bits that are
// not zero. "Zh==" would give "f" just like "Zg==", but h is 33, binary 100001, and its last four
// bits must be 0.
TEST(Base64, Table) {
    struct Case {
        std::string testo;
        std::optional<std::string> dati;
    } cases[] = {
        // RFC 4648 vectors, which are also what encoding gives.
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"}, {"//8=", "\xff\xff"}, {"AA==", std::string(1, '\0')},

        {"Zg", std::nullopt}, {"Zg=", std::nullopt}, {"Zm9", std::nullopt}, {"Zm9vY", std::nullopt},
        {"Zh==", std::nullopt}, {"Zm9=", std::nullopt}, {"//9=", std::nullopt},
        {"Zg==Zg==", std::nullopt}, {"Z===", std::nullopt}, {"====", std::nullopt}, {"Zg=a", std::nullopt},
        {"=Zg=", std::nullopt}, {"Zm9vYm=y", std::nullopt},
        {"Zm9v\n", std::nullopt}, {" Zm9v", std::nullopt}, {"Zm 9", std::nullopt}, {"Zm9vYmFy\r\n", std::nullopt},
        {"Zm9-", std::nullopt}, {"Zm9_", std::nullopt}, {"Zm9.", std::nullopt},
        {"\xc3\xa9" "AA", std::nullopt}, {std::string("Zm\0v", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodifica_base64_canonica(c.testo), c.dati) << c.testo;
        if (c.dati) {
            EXPECT_EQ(codifica_base64(*c.dati), c.testo) << c.testo;
        }
    }
}

TEST(Base64, EveryByteAndLengthRoundTrips) {
    std::string dati;
    for (int i = 0; i < 256; ++i) dati += static_cast<char>(i);
    // Sizes 0 to 5 cover each remainder of a division by three; 256 takes in every byte value.
    for (std::size_t size : {0, 1, 2, 3, 4, 5, 255, 256}) {
        std::string parte = dati.substr(0, size);
        std::string testo = codifica_base64(parte);
        // Each started group of three bytes gives four characters: for 4 bytes, 6 / 3 * 4 = 8.
        EXPECT_EQ(testo.size(), (size + 2) / 3 * 4);
        EXPECT_EQ(decodifica_base64_canonica(testo), parte) << size;
    }
}
