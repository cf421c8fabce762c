// Release signatures made by the signer's real tool (minisign 0.11) over a small file, and
// the hash they sign (native only: the WebAssembly build's OpenSSL has no BLAKE2).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cripto/encoding.h"
#include "cripto/firma_rilascio.h"
#include "cripto/hash.h"

using namespace cripto;

namespace {

// Binary mode keeps line endings as they are, which matters because the bytes are hashed. A file
// that cannot be opened reads as an empty string.
std::string leggi(const std::string& nome) {
    std::ifstream in(std::string(CASES_DIR) + "/firma_rilascio/" + nome, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes blake2b(std::string_view testo) {
    Blake2b512 h;
    h.update(as_bytes(testo));
    return h.finish();
}

// Replaces the first occurrence only. `da` must be present: otherwise find gives npos and replace
// throws, so a case cannot pass with its text unchanged by mistake.
std::string sostituisci(std::string testo, const std::string& da, const std::string& a) {
    return testo.replace(testo.find(da), da.size(), a);
}

}  // namespace

TEST(FirmaRilascio, Blake2b512Rfc7693) {
    // Feeding "a" and then "bc" must give the digest of "abc", so this covers input split over
    // several updates too.
    Blake2b512 hasher;
    hasher.update(as_bytes("a"));
    hasher.update(as_bytes("bc"));
    EXPECT_EQ(to_hex(hasher.finish()),
              "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST(FirmaRilascio, VerifiesTheFileAndGivesTheTrustedComment) {
    const auto chiave = leggi_chiave_rilascio(leggi("chiave.pub"));
    // Verification takes two steps: the signature text is checked first and yields the trusted
    // comment, then the file's hash is checked against that result.
    const auto firma = verifica_firma_rilascio(chiave, leggi("programma.minisig"));
    EXPECT_EQ(firma.commento, "orvena-chat 0.99.0 linux-x86_64");
    EXPECT_TRUE(verifica_file_rilascio(chiave, firma, blake2b(leggi("programma"))));
    EXPECT_FALSE(verifica_file_rilascio(chiave, firma, blake2b(leggi("programma") + "x")));
    // A SHA-256 digest of the right file has 32 bytes instead of 64; it answers false and does not
    // throw.
    EXPECT_FALSE(verifica_file_rilascio(chiave, firma, sha256(as_bytes(leggi("programma")))));
}

TEST(FirmaRilascio, RefusesWhatTheSignerDidNotSign) {
    const auto chiave = leggi_chiave_rilascio(leggi("chiave.pub"));
    const auto firma = leggi("programma.minisig");
    // All of these fail in the first step, before any file hash is needed. The comment cases show
    // that the trusted comment is itself signed: changing 0.99.0 to 0.99.1 is enough. In the last
    // case only the text added at the end differs.
    const struct {
        const char* caso;
        std::string testo;
    } casi[] = {
        {"another version in the trusted comment", sostituisci(firma, "0.99.0", "0.99.1")},
        {"trusted comment dropped", sostituisci(firma, "trusted comment: orvena-chat 0.99.0 linux-x86_64", "trusted comment: ")},
        {"legacy form without prehash", leggi("programma.legacy.minisig")},
        {"no untrusted comment", firma.substr(firma.find('\n') + 1)},
        {"empty", ""},
        {"garbage base64", sostituisci(firma, "trusted comment:", "trusted comment:") + "\n!!!"},
    };
    for (const auto& c : casi) EXPECT_THROW(verifica_firma_rilascio(chiave, c.testo), CryptoError) << c.caso;
    // Signed by another key: its id differs, and with the id forced the signature fails.
    const auto altra = leggi_chiave_rilascio(leggi("altra.pub"));
    // The unchanged signature text is used here, so only the key can cause the refusal.
    EXPECT_THROW(verifica_firma_rilascio(altra, firma), CryptoError);
    auto con_id = altra;
    con_id.id = chiave.id;
    EXPECT_THROW(verifica_firma_rilascio(con_id, firma), CryptoError);
}

TEST(FirmaRilascio, PublicKeyFileLayout) {
    const auto testo = leggi("chiave.pub");
    EXPECT_EQ(leggi_chiave_rilascio(testo).pubblica.size(), 32u);
    // Three broken key files: the comment line missing, the algorithm bytes at the start of the
    // Base64 changed by turning RW into RX, and a comment with no key after it.
    for (const auto& male : {testo.substr(testo.find('\n') + 1), sostituisci(testo, "RW", "RX"), std::string("untrusted comment: x\n")})
        EXPECT_THROW(leggi_chiave_rilascio(male), CryptoError);
}
