// A large file's pieces: counts and sizes at the edges, and a piece opens only at its own
// place in a file of its own length.
#include <gtest/gtest.h>

#include "grandi/pezzi.h"
#include "nucleo/chiamata.h"

namespace {

// A full piece is 4,194,304 bytes and only the last may be shorter. One byte more than a piece
// makes two, the second of 1 byte; 2,147,483,648 bytes make exactly 512 full ones.
TEST(PezziGrandi, ContiEMisureAlBordo) {
    struct Caso {
        std::int64_t byte, pezzi, ultimo;
    };
    for (const Caso& c : {Caso{1, 1, 1}, Caso{4'194'304, 1, 4'194'304}, Caso{4'194'305, 2, 1},
                          Caso{2'147'483'648, 512, 4'194'304}}) {
        EXPECT_EQ(grandi::numero_pezzi(c.byte), c.pezzi) << c.byte;
        // Pieces are counted from 0, so the last has index pezzi - 1.
        EXPECT_EQ(grandi::misura_pezzo(c.byte, c.pezzi - 1), c.ultimo) << c.byte;
    }
    // The accepted sizes run from 1 to 2,147,483,648 bytes; both values just outside, 0 and one
    // byte more, must throw.
    for (std::int64_t fuori : {0LL, -1LL, 2'147'483'649LL}) EXPECT_THROW(grandi::numero_pezzi(fuori), ErroreChiamata) << fuori;
}

TEST(PezziGrandi, UnPezzoSiApreSoloAlSuoPosto) {
    const cripto::Bytes chiave(32, 7), prefisso(8, 3), chiaro{'c', 'i', 'a', 'o'};
    const auto cifrato = grandi::cifra_pezzo(chiave, prefisso, 1, 3, chiaro);
    // Encryption adds 16 bytes to each piece, so these 4 become 20.
    EXPECT_EQ(cifrato.size(), chiaro.size() + 16);
    const std::string h = grandi::impronta(chiaro);
    EXPECT_EQ(grandi::decifra_pezzo(chiave, prefisso, 1, 3, cifrato, h), chiaro);
    struct Caso {
        const char* cosa;
        std::int64_t n, pezzi;
        std::string impronta;
        const char* errore;
    };
    // The first two cases use a wrong index or a wrong count, and the piece does not decrypt. In
    // the third it decrypts, but the plain text does not match the fingerprint. In the last, index
    // 3 is outside 0 to 2 and is refused with an error of its own.
    for (const Caso& c : {Caso{"index 2", 2, 3, h, "allegato alterato o non decifrabile"},
                          Caso{"a file of 4 pieces", 1, 4, h, "allegato alterato o non decifrabile"},
                          Caso{"another fingerprint", 1, 3, std::string(64, '0'), "impronta dell'allegato non corrisponde"},
                          Caso{"beyond the count", 3, 3, h, "allegato non valido"}}) {
        try {
            grandi::decifra_pezzo(chiave, prefisso, c.n, c.pezzi, cifrato, c.impronta);
            // Reached only when the call did not throw, which is a failure in every case here.
            ADD_FAILURE() << c.cosa;
        } catch (const ErroreChiamata& e) {
            EXPECT_STREQ(e.what(), c.errore) << c.cosa;
        }
    }
}

}  // namespace
