/*
 * Two tables check the making of file names: nome_sicuro cleans a name, and nome_candidato puts an
 * attempt number into one that is already clean. Both results are held to the same two limits, 150
 * characters and 240 bytes, so the cases mix characters of one to four bytes to make either limit
 * the one that cuts.
 */
#include <gtest/gtest.h>

#include <string>

#include "regole/nome_sicuro.h"
#include "regole/utf8.h"

using namespace orvena::desktop;

namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// 240 is a multiple of 2, 3 and 4, so a name made of one of these alone is cut cleanly. A leading
// "a" moves the limit into the middle of a character, which must then go whole.
const std::string e2 = "é";       // 2 bytes
const std::string e3 = "€";       // 3 bytes
const std::string e4 = "😀";      // 4 bytes

}  // namespace

// The underscore put before a device name counts towards the limits too: "con." and 200 "a" keep
// only 145 of them, since 5 + 145 = 150. With two-byte letters 117 remain, 5 + 234 = 239 bytes, as
// one more would make 241.
TEST(NomeSicuro, Table) {
    struct Case {
        // In the malformed UTF-8 rows each bad byte becomes its own U+FFFD. A name with nothing
        // left after cleaning becomes "allegato". A device name is looked for before the first
        // full stop, ignoring spaces there, so "nul .txt" is caught and "c.con" is not.
        std::string nome, atteso;
    } cases[] = {
        {"a:b?.txt", "ab.txt"},
        {"foto.jpg", "foto.jpg"},
        {"\"*/:<>?\\|", "allegato"},
        {"....", "allegato"},
        {"", "allegato"},
        {" \t ", "allegato"},
        {"nota. . .", "nota"},
        {"nota.txt . ", "nota.txt"},
        // Control characters, U+0085 and U+009F included, go before trimming.
        {"a\x01" "b\x1f\x7f\u0085\u009f" "c.txt", "abc.txt"},
        {" \x01 a", "a"},
        {"\u3000\u00a0\u2029 doc.pdf\u202f\u205f\u1680", "doc.pdf"},
        {"\u200bdoc\u180e", "\u200bdoc\u180e"},  // not White_Space
        {"a\xff" "b", "a\uFFFD" "b"},
        {"\xe2\x82", "\uFFFD\uFFFD"},
        {"\xc0\xaf.txt", "\uFFFD\uFFFD.txt"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Reserved device names, whatever the extension and case.
        {"con.txt", "_con.txt"},
        {"COM1", "_COM1"},
        {"com\u00b9.txt", "_com\u00b9.txt"},
        {"LPT\u00b3", "_LPT\u00b3"},
        {"Com\u00b2.a.b", "_Com\u00b2.a.b"},
        {"lpt9", "_lpt9"},
        {"CONIN$", "_CONIN$"},
        {"conout$.log", "_conout$.log"},
        {"prn", "_prn"}, {"Aux.c", "_Aux.c"}, {"NUL", "_NUL"},
        {"nul .txt", "_nul .txt"},
        {"AUX\u3000.txt", "_AUX\u3000.txt"},
        {"COM0", "COM0"}, {"COM10", "COM10"}, {"LPT\u2074", "LPT\u2074"},
        {"CONX", "CONX"}, {"xcon", "xcon"}, {"c.con", "c.con"},
        {"CON\u00c9", "CON\u00c9"},
        // 150 characters, 240 bytes, never half a character.
        {repeat("a", 200), repeat("a", 150)},
        {repeat("a", 140) + repeat(e2, 20), repeat("a", 140) + repeat(e2, 10)},
        {"a" + repeat(e2, 200), "a" + repeat(e2, 119)},
        {repeat(e3, 100), repeat(e3, 80)},
        {"ab" + repeat(e3, 100), "ab" + repeat(e3, 79)},
        {repeat(e4, 70), repeat(e4, 60)},
        {"a" + repeat(e4, 70), "a" + repeat(e4, 59)},
        // The cut comes before trailing full stops go, and before the device check.
        {repeat("a", 149) + ".xyz", repeat("a", 149)},
        {"con." + repeat("a", 200), "_con." + repeat("a", 145)},
        {"con." + repeat(e2, 200), "_con." + repeat(e2, 117)},
        {"  " + repeat("b", 150) + "  ", repeat("b", 150)},
    };
    for (const auto& c : cases) {
        std::string nome = nome_sicuro(c.nome);
        EXPECT_EQ(nome, c.atteso) << c.nome;
        EXPECT_LE(nome.size(), 240u) << c.nome;
        EXPECT_LE(utf8::length(nome), 150u) << c.nome;
    }
}

// The number goes before the last full stop, unless that is the first character, as in ".bashrc".
// Attempt 0 returns the name unchanged.
TEST(NomeCandidato, Table) {
    struct Case {
        std::string sicuro;
        // Room for the number comes out of the stem: 146 "a" and ".txt" fill 150 characters, so "
        // (1)" costs four of them. In bytes, 78 "€" and ".md" make 237; " (10)" would bring 242,
        // so one "€" goes and 239 remain.
        std::uint32_t tentativo;
        std::string atteso;
    } cases[] = {
        {"foto.jpg", 0, "foto.jpg"},
        {"foto.jpg", 1, "foto (1).jpg"},
        {"foto.jpg", 12, "foto (12).jpg"},
        {".bashrc", 1, ".bashrc (1)"},
        {"LEGGIMI", 2, "LEGGIMI (2)"},
        {"archivio.tar.gz", 1, "archivio.tar (1).gz"},
        {".config.json", 3, ".config (3).json"},
        {"a.b", 4294967295u, "a (4294967295).b"},
        {repeat("a", 146) + ".txt", 1, repeat("a", 142) + " (1).txt"},
        {repeat("a", 150), 99, repeat("a", 145) + " (99)"},
        // A long extension is cut to leave the stem one character.
        {"a." + repeat("x", 148), 1, "a (1)." + repeat("x", 144)},
        {repeat("a", 140) + "." + repeat(e2, 9), 1, repeat("a", 136) + " (1)." + repeat(e2, 9)},
        {repeat(e2, 118) + ".txt", 1, repeat(e2, 116) + " (1).txt"},
        {repeat(e3, 78) + ".md", 10, repeat(e3, 77) + " (10).md"},
        {"a." + repeat(e4, 59), 1, "a (1)." + repeat(e4, 57)},
        {repeat(e4, 60), 7, repeat(e4, 59) + " (7)"},
    };
    for (const auto& c : cases) {
        std::string nome = nome_candidato(c.sicuro, c.tentativo);
        EXPECT_EQ(nome, c.atteso) << c.sicuro << " " << c.tentativo;
        EXPECT_LE(nome.size(), 240u) << c.sicuro;
        EXPECT_LE(utf8::length(nome), 150u) << c.sicuro;
    }
}
