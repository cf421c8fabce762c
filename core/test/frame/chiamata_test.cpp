/*
 * Checks the two ends of a call to the core: how its arguments are read and how an error answer is
 * built. Argomenti takes values by position from a JSON array and Dati by name from a JSON object.
 * In the cases here, a value that is missing or of another type reads as an empty string, zero or
 * false, and malformed text behaves like an empty list or object, so a reader sees no exception.
 * The error tests show which fields of a server's body end up in the answer, and the last test
 * covers the server address that the core keeps.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "nucleo/chiamata.h"
#include "nucleo/nucleo.h"

namespace json = boost::json;

TEST(Argomenti, ReadingRules) {
    Argomenti a(R"(["testo", 7, null, true, "true", 9223372036854775807, 9223372036854775808, -3, 1.0, 4294967297, false, {"x":1}])");
    EXPECT_EQ(a.stringa(0), "testo");
    // Positions 1, 2, 3 and 11 hold a number, a null, a boolean and an object, none of which is
    // turned into text; 40 lies past the twelve elements.
    for (std::size_t i : {1, 2, 3, 11, 40}) EXPECT_EQ(a.stringa(i), "") << i;
    EXPECT_EQ(a.stringa_opzionale(0), "testo");
    EXPECT_FALSE(a.stringa_opzionale(2));
    EXPECT_FALSE(a.stringa_opzionale(1));
    EXPECT_EQ(a.intero(1), 7);
    EXPECT_EQ(a.intero(5), INT64_MAX);
    // 9223372036854775808 is one more than INT64_MAX and gives 0 instead of being held at the
    // limit.
    EXPECT_EQ(a.intero(6), 0);   // beyond a signed 64-bit number
    EXPECT_EQ(a.intero(7), -3);
    EXPECT_EQ(a.intero(8), 0);   // not an integer
    EXPECT_EQ(a.intero(0), 0);
    // 4294967297 is 2^32 + 1, which leaves 1. By the same rule -3 becomes 2^32 - 3 = 4294967293 on
    // the next line.
    EXPECT_EQ(a.u32(9), 1u);     // low 32 bits
    EXPECT_EQ(a.u32(7), 4294967293u);
    EXPECT_TRUE(a.booleano(3));
    EXPECT_FALSE(a.booleano(4));  // the text "true" is not true
    EXPECT_FALSE(a.booleano(1));
    EXPECT_FALSE(a.booleano(10));

    // Besides empty and cut-off text, valid JSON that is not an array counts as no arguments, even
    // an object with the key "0".
    for (const char* none : {"", "{", R"({"0":"x"})", "\"x\"", "5", "null"}) {
        Argomenti empty(none);
        EXPECT_EQ(empty.stringa(0), "") << none;
        EXPECT_EQ(empty.intero(0), 0) << none;
    }
}

TEST(Dati, FieldsByName) {
    Dati d(R"({"nome":"a","n":12,"si":true,"no":"true","x":null})");
    EXPECT_EQ(d.stringa("nome"), "a");
    EXPECT_EQ(d.stringa("assente"), "");
    EXPECT_EQ(d.stringa("n"), "");
    EXPECT_FALSE(d.stringa_opzionale("x"));
    EXPECT_EQ(d.intero("n"), 12);
    EXPECT_EQ(d.intero("nome"), 0);
    EXPECT_TRUE(d.booleano("si"));
    EXPECT_FALSE(d.booleano("no"));
    // Text that does not parse leaves a null value, and its fields then read as absent.
    Dati malformed("{nome:");
    EXPECT_TRUE(malformed.valore().is_null());
    EXPECT_EQ(malformed.stringa("nome"), "");
}

TEST(Risposta, ErrorsMergeExtraKeys) {
    // A server error body with its own text and a further field, answered with 429.
    json::value body = json::parse(R"({"errore":"Troppi tentativi","attesa":30})");
    EXPECT_EQ(json::parse(risposta_errore(ErroreChiamata("Troppi tentativi", 429, body))),
              json::parse(R"({"errore":"Troppi tentativi","stato":429,"attesa":30})"));
    // The message passed in wins over an "errore" in the body, while the other fields of the body
    // are added.
    EXPECT_EQ(json::parse(risposta_errore("Nessuna connessione: controlla la rete.", 0,
                                          json::parse(R"({"rete":true,"errore":"ignorato"})"))),
              json::parse(R"({"errore":"Nessuna connessione: controlla la rete.","stato":0,"rete":true})"));
    // "stato" goes the other way from "errore": the body's 503 replaces the 502 passed in.
    EXPECT_EQ(json::parse(risposta_errore("x", 502, json::parse(R"({"stato":503})"))),
              json::parse(R"({"errore":"x","stato":503})"));
    // A body that is not an object has no fields to add. Comparing the text here also fixes the
    // order of the two keys.
    EXPECT_EQ(risposta_errore("x", 400, json::parse("[1]")), R"({"errore":"x","stato":400})");
}

// The forms with none, one and three slashes at the end must give the same address.
TEST(Nucleo, ServerLosesEveryTrailingSlash) {
    archivio::FileSet file;
    for (const char* server : {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080///"})
        EXPECT_EQ(Nucleo::apri("web", {}, server, {&file})->server(), "http://127.0.0.1:8080") << server;
}
