// The attachment record's rules, shared by sender and receivers: names and types cleaned,
// the server id in its one form (it names a file), keys of the right length, device-local
// flags never taken from a peer.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "allegati/record.h"
#include "archivio/file_set.h"
#include "messaggi/payload.h"

namespace json = boost::json;

namespace {

// A record that normalizza accepts; the tests below spoil copies of it, so a refusal can be put
// down to the field they changed. The key's 43 characters plus "=" decode to 32 bytes, the nonce's
// 16 characters to 12.
json::object valido() {
    return {{"tipo", "foto"},
            {"aid", std::string(32, 'a')},
            {"chiave", std::string(43, 'A') + "="},
            {"nonce", "AAAAAAAAAAAAAAAA"},
            {"sha256", std::string(64, 'f')},
            {"nome", "a.jpg"},
            {"mime", "image/jpeg"},
            {"byte", 10}};
}

}  // namespace

// Bad names and types are repaired, not refused. Path separators become "_", controls such as
// U+202E vanish, and a name with nothing usable left becomes "file". A type loses its parameters
// and case, or falls back to the generic binary type.
TEST(RecordAllegato, NomiETipi) {
    struct Caso {
        const char* in;
        const char* nome;
    } nomi[] = {{"../../etc/passwd", ".._.._etc_passwd"}, {"a\\b", "a_b"}, {"x\u202egpj.exe", "xgpj.exe"},
                {"..", "file"}, {"", "file"}, {"\x01\x02", "file"}, {"\xff\xfe", "file"}};
    for (const auto& c : nomi) EXPECT_EQ(allegati::nome_pulito(c.in), c.nome) << c.in;
    EXPECT_EQ(allegati::nome_pulito(std::string(300, 'x')).size(), 200u);
    struct Mime {
        const char* in;
        const char* out;
    } mimi[] = {{"Image/JPEG", "image/jpeg"}, {"text/plain; charset=utf-8", "text/plain"}, {"text", "application/octet-stream"},
                {"a/b/c", "application/octet-stream"}, {"text/<script>", "application/octet-stream"}, {"", "application/octet-stream"}};
    for (const auto& m : mimi) EXPECT_EQ(allegati::mime_pulito(m.in), m.out) << m.in;
}

TEST(RecordAllegato, CampiDaUnPari) {
    EXPECT_TRUE(allegati::normalizza(valido()));
    // Each value breaks one rule. "AAAA" decodes to 3 bytes and the longer nonce to 15; 26'214'401
    // is one byte over 25 * 1024 * 1024; "10" is a string where a number is needed.
    struct Caso {
        const char* campo;
        json::value valore;
    } rotti[] = {{"tipo", "quadro"},       {"aid", "../stato.bin"}, {"aid", "foto-io"},        {"aid", json::value(std::string(32, 'A'))},
                 {"aid", json::value(std::string(31, 'a'))}, {"chiave", "AAAA"}, {"nonce", "AAAAAAAAAAAAAAAAAAAA"}, {"sha256", "x"},
                 {"byte", 0},              {"byte", 26'214'401},   {"byte", "10"}};
    for (const auto& c : rotti) {
        json::object r = valido();
        r[c.campo] = c.valore;
        EXPECT_FALSE(allegati::normalizza(r)) << c.campo << " " << json::serialize(c.valore);
    }
    // Unlike the required fields above, unwanted or out-of-range optional ones are dropped and the
    // record survives. una_volta stays, since the sender decides it.
    json::object r = valido();
    r["locale"] = true;
    r["visto"] = true;
    r["tolto"] = true;
    r["durata"] = -5;
    r["onda"] = json::array{1, 40};
    r["una_volta"] = true;
    const auto n = allegati::normalizza(r);
    // This must stop the test on failure, because `n` is dereferenced below.
    ASSERT_TRUE(n);
    for (const char* assente : {"locale", "visto", "tolto", "durata", "onda"}) EXPECT_FALSE(n->contains(assente)) << assente;
    EXPECT_EQ(n->at("una_volta"), true);
}

TEST(RecordAllegato, UnMessaggioConIdFalsoSiScartaSenzaScrivereNulla) {
    for (const char* aid : {"../stato.bin", "foto-io", "stato.bin"}) {
        json::object a = valido();
        a["aid"] = aid;
        const std::string p = json::serialize(json::object{{"t", "allegato"}, {"id", "0123456789abcdef"}, {"testo", ""}, {"allegato", a}});
        EXPECT_FALSE(messaggi::leggi_payload(cripto::as_bytes(std::string_view(p)), {})) << aid;
    }
    // The control case: the same message with a good id is read, even without "testo", so the
    // refusals above come from the id.
    const std::string buono = json::serialize(json::object{{"t", "allegato"}, {"id", "0123456789abcdef"}, {"allegato", valido()}});
    EXPECT_TRUE(messaggi::leggi_payload(cripto::as_bytes(std::string_view(buono)), {}));
}

// Follows a file through its states: known by name only, loaded, changed, released and removed.
// The order matters, as each check relies on the marks left by the calls before it.
TEST(FileSetEsterno, EsisteSenzaEssereInMemoria) {
    archivio::FileSet f;
    f.importa_esterno("allegati/x");
    EXPECT_TRUE(f.esiste("allegati/x"));
    EXPECT_FALSE(f.read("allegati/x"));
    // Appending needs the present bytes, which are not in memory, so it throws.
    EXPECT_THROW(f.append("allegati/x", cripto::Bytes{1}), std::logic_error);
    f.importa("allegati/x", {1, 2});
    EXPECT_FALSE(f.esterno("allegati/x"));
    f.write("allegati/y", {3});
    // The predicate accepts every name, so only the pending change keeps y in memory.
    f.alleggerisci([](const std::string&) { return true; });
    EXPECT_TRUE(f.esterno("allegati/x"));   // unchanged: back out of memory
    EXPECT_FALSE(f.esterno("allegati/y"));  // not yet collected by the host
    f.remove("allegati/x");
    EXPECT_FALSE(f.esiste("allegati/x"));
    // Both the removal of x and the write of y are pending; the removal shows as an entry without
    // data.
    const auto cambiati = f.cambiati();
    ASSERT_EQ(cambiati.size(), 2u);
    EXPECT_FALSE(cambiati[0].dati);  // x deleted
    f.take_all();
    EXPECT_TRUE(f.empty());
}
