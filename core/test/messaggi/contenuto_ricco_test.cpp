// The rich-content rules as one table: every kind, each limit at the limit and one past.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "messaggi/contenuto_ricco.h"

namespace {

namespace json = boost::json;
using messaggi::ContestoRicco;

// Repeats pezzo n times, so n counts repetitions and not bytes. With "è", two bytes in UTF-8, 301
// repetitions make 602 bytes; the first row expects 300 of them back, which pins the title limit
// to characters.
std::string n_volte(std::size_t n, std::string_view pezzo = "a") {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += pezzo;
    return s;
}

// Taking a json::object makes the nested braces in the table build an object from key and value
// pairs, which is then wrapped as the json::value that Caso stores.
json::value x(json::object o) { return o; }

// One row of the table: an input, the exact value normalizza_ricco must give for it, and the
// context it runs in. An accepted row spells out the whole result, including the fields that are
// filled in, so a field added or dropped by the rules shows up as a mismatch.
struct Caso {
    // Printed with every failed check, since all rows share one test and one loop.
    const char* cosa;
    json::value dentro;
    std::optional<json::value> fuori;  // nullopt: refused
    // Rows that leave this out run in the default context, where both miniapp_dati and diretta are
    // expected to be refused.
    ContestoRicco contesto = {};
};

// Each row goes through normalizza_ricco once. A row without an expected value must be refused;
// any other must match exactly, and its result is then fed back in with the same context to show
// that normalizing is idempotent. To add a rule, add a row at the limit and one just past it.
TEST(ContenutoRicco, OneTableForSenderAndReceiver) {
    const std::string url_2000 = "https://e.it/" + n_volte(2000 - 13);
    const std::string jpeg = "data:image/jpeg;base64,/9j/4AAQ";
    // Holds thirteen options, "opzione 1" to "opzione 13", one more than a poll keeps.
    const json::array dodici = [] {
        json::array a;
        for (int i = 1; i <= 13; ++i) a.emplace_back("opzione " + std::to_string(i));
        return a;
    }();
    // The expected poll options: the first twelve in their original order, with "opzione 13"
    // dropped. Surplus options are cut, while fewer than two refuse the whole poll.
    json::array primi_dodici(dodici.begin(), dodici.begin() + 12);
    // Each of these two contexts sets a single flag, so a row shows which permission its kind
    // depends on.
    const ContestoRicco bot{.chat_con_bot = true};
    const ContestoRicco canale{.diretta_ammessa = true};

    // Two sorts of limit appear here. Display texts that are too long are cut and missing ones get
    // a default: "" for most, "Apri" for the button, three fixed answers for an event. Values that
    // would change meaning if cut are refused instead: a URL of 2001, an id of 65, dati of 4097,
    // or a da_url of 8 + 292 + 1 = 301 characters. An unacceptable preview image is the milder
    // case: the link stays and only the image goes.
    const std::vector<Caso> casi = {
        // link: the scheme, the URL's length, texts cut, the preview image's forms
        {"link", x({{"k", "link"}, {"url", "https://e.it/a"}, {"titolo", n_volte(301, "è")}, {"sito", n_volte(101)}}),
         x({{"k", "link"}, {"url", "https://e.it/a"}, {"titolo", n_volte(300, "è")}, {"descrizione", ""}, {"sito", n_volte(100)}})},
        {"link over http", x({{"k", "link"}, {"url", "http://e.it"}}),
         x({{"k", "link"}, {"url", "http://e.it"}, {"titolo", ""}, {"descrizione", ""}, {"sito", ""}})},
        {"link of 2000", x({{"k", "link"}, {"url", url_2000}}),
         x({{"k", "link"}, {"url", url_2000}, {"titolo", ""}, {"descrizione", ""}, {"sito", ""}})},
        {"link of 2001", x({{"k", "link"}, {"url", url_2000 + "a"}}), std::nullopt},
        {"link, ftp", x({{"k", "link"}, {"url", "ftp://e.it"}}), std::nullopt},
        {"link, javascript", x({{"k", "link"}, {"url", "javascript:alert(1)"}}), std::nullopt},
        {"link, no host", x({{"k", "link"}, {"url", "https://"}}), std::nullopt},
        {"link, a space", x({{"k", "link"}, {"url", "https://e.it/a b"}}), std::nullopt},
        {"link, a JPEG preview", x({{"k", "link"}, {"url", "https://e.it"}, {"immagine", jpeg}}),
         x({{"k", "link"}, {"url", "https://e.it"}, {"titolo", ""}, {"descrizione", ""}, {"sito", ""}, {"immagine", jpeg}})},
        {"link, other images go", x({{"k", "link"}, {"url", "https://e.it"}, {"immagine", "data:text/html;base64,PGI+"}}),
         x({{"k", "link"}, {"url", "https://e.it"}, {"titolo", ""}, {"descrizione", ""}, {"sito", ""}})},
        {"link, file image goes", x({{"k", "link"}, {"url", "https://e.it"}, {"immagine", "file:///etc/passwd"}}),
         x({{"k", "link"}, {"url", "https://e.it"}, {"titolo", ""}, {"descrizione", ""}, {"sito", ""}})},
        {"link, a title of another type", x({{"k", "link"}, {"url", "https://e.it"}, {"titolo", 5}}), std::nullopt},
        // evento
        {"evento", x({{"k", "evento"}, {"titolo", n_volte(201)}, {"quando", 1}, {"descrizione", n_volte(1001)}}),
         x({{"k", "evento"}, {"titolo", n_volte(200)}, {"quando", 1}, {"luogo", ""}, {"descrizione", n_volte(1000)},
            {"opzioni", json::array{"Ci sono", "Forse", "Non ci sono"}}})},
        {"evento at time 0", x({{"k", "evento"}, {"titolo", "t"}, {"quando", 0}}), std::nullopt},
        {"evento without a title", x({{"k", "evento"}, {"titolo", " "}, {"quando", 5}}), std::nullopt},
        // contatto
        {"contatto", x({{"k", "contatto"}, {"id", n_volte(64, "f")}, {"nome", n_volte(65)}}),
         x({{"k", "contatto"}, {"id", n_volte(64, "f")}, {"nome", n_volte(64)}, {"nomeUtente", ""}})},
        {"contatto of 65", x({{"k", "contatto"}, {"id", n_volte(65, "f")}}), std::nullopt},
        {"contatto not hex", x({{"k", "contatto"}, {"id", "../x"}}), std::nullopt},
        // posizione and posizione_live: every bound
        {"posizione at the bounds", x({{"k", "posizione"}, {"lat", -90}, {"lon", 180}, {"acc", 100000}, {"nome", n_volte(121)}}),
         x({{"k", "posizione"}, {"lat", -90.0}, {"lon", 180.0}, {"acc", 100000.0}, {"nome", n_volte(120)}})},
        {"posizione lat past 90", x({{"k", "posizione"}, {"lat", 90.5}, {"lon", 0}}), std::nullopt},
        {"posizione lon past -180", x({{"k", "posizione"}, {"lat", 0}, {"lon", -180.1}}), std::nullopt},
        {"posizione acc past 100 km", x({{"k", "posizione"}, {"lat", 0}, {"lon", 0}, {"acc", 100001}}), std::nullopt},
        {"posizione without lon", x({{"k", "posizione"}, {"lat", 0}}), std::nullopt},
        {"posizione_live", x({{"k", "posizione_live"}, {"lat", 1}, {"lon", 2}, {"fino", 9}, {"agg", 8}, {"fermata", true}}),
         x({{"k", "posizione_live"}, {"lat", 1.0}, {"lon", 2.0}, {"acc", 0.0}, {"nome", ""}, {"fino", 9}, {"agg", 8},
            {"fermata", true}})},
        {"posizione_live without an end", x({{"k", "posizione_live"}, {"lat", 1}, {"lon", 2}}), std::nullopt},
        // sondaggio
        {"sondaggio keeps twelve", x({{"k", "sondaggio"}, {"domanda", n_volte(256)}, {"opzioni", dodici}, {"multiple", true}}),
         x({{"k", "sondaggio"}, {"domanda", n_volte(255)}, {"opzioni", primi_dodici}, {"multiple", true}})},
        {"sondaggio of two", x({{"k", "sondaggio"}, {"domanda", "?"}, {"opzioni", json::array{"a", "b"}}}),
         x({{"k", "sondaggio"}, {"domanda", "?"}, {"opzioni", json::array{"a", "b"}}, {"multiple", false}})},
        {"sondaggio of one", x({{"k", "sondaggio"}, {"domanda", "?"}, {"opzioni", json::array{"a"}}}), std::nullopt},
        {"sondaggio, empty question", x({{"k", "sondaggio"}, {"domanda", ""}, {"opzioni", json::array{"a", "b"}}}), std::nullopt},
        {"sondaggio, an empty option", x({{"k", "sondaggio"}, {"domanda", "?"}, {"opzioni", json::array{"a", " "}}}), std::nullopt},
        // miniapp: https only; miniapp_dati: bots only, an HTTPS origin
        {"miniapp", x({{"k", "miniapp"}, {"url", "https://app.it/x"}, {"titolo", n_volte(65)}, {"pulsante", n_volte(31)}}),
         x({{"k", "miniapp"}, {"url", "https://app.it/x"}, {"titolo", n_volte(64)}, {"testo", ""}, {"pulsante", n_volte(30)}})},
        {"miniapp, default button", x({{"k", "miniapp"}, {"url", "https://app.it"}}),
         x({{"k", "miniapp"}, {"url", "https://app.it"}, {"titolo", ""}, {"testo", ""}, {"pulsante", "Apri"}})},
        {"miniapp over http", x({{"k", "miniapp"}, {"url", "http://app.it"}}), std::nullopt},
        {"miniapp, data URL", x({{"k", "miniapp"}, {"url", "data:text/html,<b>"}}), std::nullopt},
        {"miniapp_dati to a bot", x({{"k", "miniapp_dati"}, {"dati", n_volte(4096)}, {"da_url", "https://app.it/"}}),
         x({{"k", "miniapp_dati"}, {"dati", n_volte(4096)}, {"da_url", "https://app.it/"}}), bot},
        {"miniapp_dati of 4097", x({{"k", "miniapp_dati"}, {"dati", n_volte(4097)}, {"da_url", "https://app.it"}}), std::nullopt, bot},
        {"miniapp_dati outside bot chats", x({{"k", "miniapp_dati"}, {"dati", "d"}, {"da_url", "https://app.it"}}), std::nullopt},
        {"miniapp_dati, a path", x({{"k", "miniapp_dati"}, {"dati", "d"}, {"da_url", "https://app.it/x"}}), std::nullopt, bot},
        {"miniapp_dati, user info", x({{"k", "miniapp_dati"}, {"dati", "d"}, {"da_url", "https://u@app.it"}}), std::nullopt, bot},
        {"miniapp_dati, a backslash", x({{"k", "miniapp_dati"}, {"dati", "d"}, {"da_url", "https://app.it\\"}}), std::nullopt, bot},
        {"miniapp_dati of 301", x({{"k", "miniapp_dati"}, {"dati", "d"}, {"da_url", "https://" + n_volte(292) + "/"}}),
         std::nullopt, bot},
        // diretta: channels from admins only
        {"diretta", x({{"k", "diretta"}, {"titolo", "In onda"}}), x({{"k", "diretta"}, {"titolo", "In onda"}}), canale},
        {"diretta elsewhere", x({{"k", "diretta"}, {"titolo", "In onda"}}), std::nullopt},
        // anything else
        {"unknown kind", x({{"k", "nuovo"}}), std::nullopt},
        {"no kind", x({{"url", "https://e.it"}}), std::nullopt},
        {"not an object", json::value("link"), std::nullopt},
    };
    for (const auto& c : casi) {
        // The row's own context is used here and again in the second pass; with a default one, an
        // accepted miniapp_dati or diretta would be refused the second time.
        auto fuori = messaggi::normalizza_ricco(c.dentro, c.contesto);
        if (!c.fuori) {
            // The streamed message is evaluated only when the check fails, that is when fuori
            // holds a value, so dereferencing it here is valid.
            EXPECT_FALSE(fuori) << c.cosa << ": " << json::serialize(*fuori);
            // A refused row has no result to compare, and the code below dereferences both
            // optionals.
            continue;
        }
        // ASSERT rather than EXPECT, because the next lines dereference fuori. A failure here ends
        // the test, so later rows are not run.
        ASSERT_TRUE(fuori) << c.cosa;
        // Boost.JSON ignores key order when comparing objects but tells integers from doubles. The
        // input lat of -90 must therefore come out as -90.0, while quando stays the integer 1.
        EXPECT_EQ(json::value(*fuori), *c.fuori) << c.cosa << ": " << json::serialize(*fuori);
        // What passed once passes again unchanged: sender and receiver agree.
        EXPECT_EQ(messaggi::normalizza_ricco(*fuori, c.contesto), fuori) << c.cosa;
    }
}

}  // namespace
