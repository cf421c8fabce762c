// The link QR: what a new device writes, and what the principal accepts reading.
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "dispositivi/qr_collega.h"
#include "nucleo/chiamata.h"

namespace {

using collega::leggi_qr;
using collega::RichiestaCollega;

const std::string cid = "0123456789abcdef0123456789abcdef";
// 32 bytes make 43 base64url characters without padding. The two keys differ, so a reader that
// swapped them would be caught.
const std::string k1 = cripto::to_base64url(cripto::Bytes(32, 1));
const std::string k2 = cripto::to_base64url(cripto::Bytes(32, 2));
// The name travels encoded, so a ":" or a space in it can't disturb the splitting into fields.
std::string nome(const std::string& n) { return cripto::to_base64url(cripto::as_bytes(n)); }

// The answer to reading a QR: the error text, or "" when it was read.
std::string errore(const std::string& qr) {
    // Only ErroreChiamata counts as a refusal. Any other exception leaves this function and fails
    // the test, and a refusal with a status other than 400 is reported with the QR that caused it.
    try {
        leggi_qr(qr);
        return "";
    } catch (const ErroreChiamata& e) {
        EXPECT_EQ(e.stato(), 400) << qr;
        return e.what();
    }
}

TEST(QrCollega, WrittenAndReadBack) {
    const RichiestaCollega r{cid, cripto::Bytes(32, 1), cripto::Bytes(32, 2), "computer", "Orvena Chat su Linux ✓"};
    const std::string qr = collega::scrivi_qr(r);
    EXPECT_EQ(qr, "DIVODIDIRA:COLLEGA:1:" + cid + ":" + k1 + ":" + k2 + ":computer:" + nome("Orvena Chat su Linux ✓"));
    // Spaces and line ends around the text are ignored, as a pasted or scanned QR may bring them
    // along.
    const auto letto = leggi_qr("  " + qr + "\n");
    EXPECT_EQ(letto.cid, cid);
    EXPECT_EQ(letto.chiave_hpke, r.chiave_hpke);
    EXPECT_EQ(letto.chiave_firma, r.chiave_firma);
    EXPECT_EQ(letto.tipo, "computer");
    EXPECT_EQ(letto.nome, "Orvena Chat su Linux ✓");
    // Upper-case hexadecimal is read as the server's lower-case id.
    std::string maiuscolo = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(leggi_qr("DIVODIDIRA:COLLEGA:1:" + maiuscolo + ":" + k1 + ":" + k2 + ":web:" + nome("x")).cid, cid);
    // The name is trimmed after decoding, so the spaces inside the encoded field go too.
    EXPECT_EQ(leggi_qr("DIVODIDIRA:COLLEGA:1:" + cid + ":" + k1 + ":" + k2 + ":web:" + nome("  Tab  ")).nome, "Tab");
}

TEST(QrCollega, FieldsOutOfTheirFormAreRefused) {
    // The prefix includes the version. Text with another prefix or version is qr_estraneo, someone
    // else's code; once the prefix matches, a bad field gives qr_non_valido.
    const std::string p = "DIVODIDIRA:COLLEGA:1:";
    const std::string estraneo = collega::qr_estraneo, invalido = collega::qr_non_valido;
    // Each refused row breaks one field of a good QR, and the limits are tried from both sides: a
    // kind of 20 characters passes and 21 fails, a name of 40 passes and 41 fails. The key made of
    // 0xfb bytes encodes to "+/v7..." in plain base64, so it also shows that the "+" and "/"
    // alphabet is refused. Control characters and invisible or direction-changing ones are
    // refused, because they could make a name look like something else on screen.
    struct Caso {
        std::string qr, atteso;
    } casi[] = {
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("Portatile"), ""},
        {"DIVODIDIRA:ACCOUNT:V1:abc", estraneo},
        {"DIVODIDIRA:COLLEGA:2:" + cid + ":" + k1 + ":" + k2 + ":web:" + nome("P"), estraneo},
        {"", estraneo},
        {p + cid + ":" + k1 + ":" + k2 + ":web", invalido},                                  // four fields
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("P") + ":x", invalido},              // six
        {p + cid + ":" + k1 + ":" + k2 + ":tipo:con:" + nome("P"), invalido},                // ":" in the kind
        {p + cid.substr(1) + ":" + k1 + ":" + k2 + ":web:" + nome("P"), invalido},           // 31-character cid
        {p + cid + "0:" + k1 + ":" + k2 + ":web:" + nome("P"), invalido},                    // 33
        {p + "g" + cid.substr(1) + ":" + k1 + ":" + k2 + ":web:" + nome("P"), invalido},     // not hexadecimal
        {p + cid + ":" + k1 + "=:" + k2 + ":web:" + nome("P"), invalido},                    // padding
        {p + cid + ":" + cripto::to_base64(cripto::Bytes(32, 0xfb)) + ":" + k2 + ":web:" + nome("P"), invalido},
        {p + cid + ":" + cripto::to_base64url(cripto::Bytes(31, 1)) + ":" + k2 + ":web:" + nome("P"), invalido},
        {p + cid + ":" + k1 + ":" + cripto::to_base64url(cripto::Bytes(33, 2)) + ":web:" + nome("P"), invalido},
        {p + cid + ":" + k1 + ":" + k2 + ":w:" + nome("P"), invalido},                       // kind of 1 character
        {p + cid + ":" + k1 + ":" + k2 + ":" + std::string(21, 't') + ":" + nome("P"), invalido},
        {p + cid + ":" + k1 + ":" + k2 + ":" + std::string(20, 't') + ":" + nome("P"), ""},
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("   "), invalido},                   // empty after trimming
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome(std::string(41, 'n')), invalido},
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome(std::string(40, 'n')), ""},
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("due\nrighe"), invalido},
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("C1\xc2\x85"), invalido},           // U+0085
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("abc\xe2\x80\xae" "exe.txt"), invalido},  // U+202E
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("a\xe2\x80\x8b" "b"), invalido},       // U+200B
        {p + cid + ":" + k1 + ":" + k2 + ":\xe2\x81\xa6web:" + nome("P"), invalido},        // U+2066 in the kind
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + nome("\xc3\x28"), invalido},             // not UTF-8
        {p + cid + ":" + k1 + ":" + k2 + ":web:" + "non*base64", invalido},
        {p + cid + ":" + k1 + ":" + k2 + ":web:", invalido},
    };
    // An empty expected text means the QR is accepted, so one comparison covers good and refused
    // rows.
    for (const auto& c : casi) EXPECT_EQ(errore(c.qr), c.atteso) << c.qr;
}

// The new device cleans its own name and kind, where the reader would refuse them. Both functions
// get the same input: the name loses control and invisible characters and is cut at 40, while the
// kind also loses ":" and is cut at 20. What is left too short becomes the default, which for the
// kind means under two characters: "x" stays as a name but gives "telefono" as a kind. The limits
// count characters, not bytes: a row of "è", two bytes each, is cut at 20 letters.
TEST(QrCollega, NameAndKindOfTheNewDevice) {
    struct Caso {
        std::string dato, nome, tipo;
    } casi[] = {
        {"", "Dispositivo", "telefono"},
        {"x", "x", "telefono"},
        {"  ", "Dispositivo", "telefono"},
        {"ab", "ab", "ab"},
        {"a:b", "a:b", "ab"},          // the QR's separator never reaches the kind
        {":::", ":::", "telefono"},
        {"tab\tlet", "tablet", "tablet"},
        {"rtl\xe2\x80\xaeol", "rtlol", "rtlol"},                 // U+202E dropped
        {"\xef\xbb\xbf" "bom\xc2\x9f", "bom", "bom"},              // U+FEFF and U+009F dropped
        {std::string(25, 'k'), std::string(25, 'k'), std::string(20, 'k')},
        {std::string(45, 'n'), std::string(40, 'n'), std::string(20, 'n')},
        {"Orvena Chat su Linux", "Orvena Chat su Linux", "Orvena Chat su Linux"},
        {"èèèèèèèèèèèèèèèèèèèèèè", "èèèèèèèèèèèèèèèèèèèèèè", "èèèèèèèèèèèèèèèèèèèè"},
    };
    for (const auto& c : casi) {
        EXPECT_EQ(collega::nome_dispositivo(c.dato), c.nome) << c.dato;
        EXPECT_EQ(collega::tipo_dispositivo(c.dato), c.tipo) << c.dato;
    }
    // What is written is always readable.
    const RichiestaCollega r{cid, cripto::Bytes(32, 1), cripto::Bytes(32, 2), collega::tipo_dispositivo("a:b:c"),
                             collega::nome_dispositivo(std::string(50, 'z'))};
    // Written as it was, "a:b:c" would split into three fields and make the QR seven fields long
    // instead of five, and 50 letters would exceed the name's limit. Cleaned, they give "abc" and
    // 40 letters.
    EXPECT_EQ(leggi_qr(collega::scrivi_qr(r)).tipo, "abc");
}

}  // namespace
