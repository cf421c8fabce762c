/*
 * Checks hexadecimal and both Base64 alphabets in each direction. Decoding is strict: a value has
 * one accepted spelling, and anything else throws CryptoError.
 */
#include <gtest/gtest.h>

#include "cripto/encoding.h"

using namespace cripto;

TEST(Encoding, HexRoundTripIsLowercase) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    std::string text = to_hex(all);
    EXPECT_EQ(text.substr(0, 8), "00010203");
    EXPECT_EQ(text.substr(text.size() - 4), "feff");
    EXPECT_EQ(from_hex(text), all);
    EXPECT_TRUE(from_hex("").empty());
}

TEST(Encoding, HexRefusesMalformedText) {
    // Upper case is refused as well, so "AB" throws although "ab" would decode.
    for (const char* bad : {"a", "abc", "zz", "AB", "0g", " 00", "00 "}) EXPECT_THROW(from_hex(bad), CryptoError) << bad;
}

TEST(Encoding, Base64Rfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* standard;
        const char* url;
    };
    for (auto c : {Case{"", "", ""}, Case{"f", "Zg==", "Zg"}, Case{"fo", "Zm8=", "Zm8"},
                   Case{"foo", "Zm9v", "Zm9v"}, Case{"foob", "Zm9vYg==", "Zm9vYg"},
                   Case{"fooba", "Zm9vYmE=", "Zm9vYmE"}, Case{"foobar", "Zm9vYmFy", "Zm9vYmFy"}}) {
        EXPECT_EQ(to_base64(as_bytes(c.plain)), c.standard);
        EXPECT_EQ(to_base64url(as_bytes(c.plain)), c.url);
        EXPECT_EQ(from_base64(c.standard), to_bytes(c.plain));
        EXPECT_EQ(from_base64url(c.url), to_bytes(c.plain));
    }
    // These 24 bits split into 62, 63, 62, 63, the two values on which the alphabets differ.
    Bytes high = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(to_base64(high), "+/+/");
    EXPECT_EQ(to_base64url(high), "-_-_");
}

TEST(Encoding, Base64RefusesMalformedText) {
    // "Zh==" has the right shape, but h is 33, binary 100001, and its four unused low bits are not
    // zero. "Zg==" is the only spelling of "f".
    for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "Zh==", "Zm9=", "Zm9v YmFy", "Zm9v\n", "Zg=a",
                            "=Zg=", "-_-_", "Zm9vY", "Zm9v*mFy"})
        EXPECT_THROW(from_base64(bad), CryptoError) << bad;
    // The URL form takes no padding, and a length such as 1 or 5 leaves a lone character that
    // cannot make a byte.
    for (const char* bad : {"Zg==", "Zm8=", "+/+/", "Z", "Zh", "Zm9", "Zm9vY", "Zm 9v"})
        EXPECT_THROW(from_base64url(bad), CryptoError) << bad;
}
