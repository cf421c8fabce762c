// Versions, the update manifest, and the release a signature names (signed with minisign).
#include <gtest/gtest.h>

#include "../casi_firma.h"

#include <QFile>

#include "cripto/encoding.h"
#include "regole/rilascio.h"
#include "regole/versione.h"

using namespace orvena::desktop;

namespace {

// Both the key looked for under "platforms" in a manifest and the platform a signature is checked
// against.
const QString piattaforma = "linux-x86_64";

// Here firma is the text of the signature file itself. In a manifest it travels as base64, which
// leggi_manifesto removes.
Rilascio rilascio(const std::string& versione, const QByteArray& firma) {
    return {versione, QUrl("https://aggiornamenti.prova/orvena-chat"), firma.toStdString()};
}

}  // namespace

// Numbers compare as numbers, so beta.2 comes before beta.11, which text order would reverse. A
// numeric part ranks below a word, hence alpha.1 before alpha.beta, and a pre-release ranks below
// its release.
TEST(Versioni, PrecedenceAsSemverSaysIt) {
    // Each one precedes the next (semver.org's own example, plus numbers past one digit).
    const char* ordine[] = {"0.9.99", "0.19.3", "0.20.0-alpha", "0.20.0-alpha.1", "0.20.0-alpha.beta",
                            "0.20.0-beta", "0.20.0-beta.2", "0.20.0-beta.11", "0.20.0-rc.1", "0.20.0", "1.0.0"};
    // Eleven versions make ten neighbouring pairs; each is compared both ways, so the answer must
    // change sign with the order.
    for (std::size_t i = 0; i + 1 < std::size(ordine); ++i) {
        EXPECT_EQ(confronta_versioni(ordine[i], ordine[i + 1]), -1) << ordine[i];
        EXPECT_EQ(confronta_versioni(ordine[i + 1], ordine[i]), 1) << ordine[i];
    }
    // Build metadata takes no part in precedence.
    EXPECT_EQ(confronta_versioni("1.2.3+build.7", "1.2.3"), 0);
    // Malformed text has no order at all. Leading zeros and empty parts are refused, and so is a
    // number too large for 64 bits.
    for (const char* male : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.x", "1.2.3+",
                             "1.2.3-a..b", "99999999999999999999.0.0"})
        EXPECT_EQ(confronta_versioni(male, "1.0.0"), std::nullopt) << male;
}

TEST(Manifesto, UrlAndSignatureAtTopLevelOrUnderThePlatform) {
    const QByteArray firma = caso_firma("programma.minisig").toBase64();
    const QByteArray cima = R"({"version":"0.99.0","notes":"x","url":"https://a.prova/f","signature":")" + firma + "\"}";
    // The Windows entry comes first and is complete, so taking the first platform instead of the
    // named one would give the wrong address and signature.
    const QByteArray sotto = R"({"version":"0.99.0","platforms":{"windows-x86_64":{"url":"https://w/f","signature":"eA=="},)"
                             R"("linux-x86_64":{"url":"https://a.prova/f","signature":")" + firma + "\"}}}";
    for (const auto& json : {cima, sotto}) {
        auto r = leggi_manifesto(json, piattaforma);
        // Must stop the test on failure, because std::get on the other alternative would throw.
        ASSERT_TRUE(std::holds_alternative<Rilascio>(r)) << std::get<QString>(r).toStdString();
        EXPECT_EQ(std::get<Rilascio>(r).versione, "0.99.0");
        EXPECT_EQ(std::get<Rilascio>(r).url, QUrl("https://a.prova/f"));
        EXPECT_EQ(QByteArray::fromStdString(std::get<Rilascio>(r).firma), caso_firma("programma.minisig"));
    }
    // "eA==" is well-formed base64, so the rows that carry it turn on something else: a version of
    // two numbers, an absent platform, plain http, or a user name in the address.
    const QByteArray casi_male[] = {
        "non json",
        R"({"version":"0.99","url":"https://a/f","signature":"eA=="})",
        R"({"version":"0.99.0","platforms":{"darwin-aarch64":{"url":"https://a/f","signature":"eA=="}}})",
        R"({"version":"0.99.0","url":"http://a.prova/f","signature":"eA=="})",
        R"({"version":"0.99.0","url":"https://ada@a.prova/f","signature":"eA=="})",
        R"({"version":"0.99.0","url":"https://a.prova/f","signature":"%%%"})",
        R"({"version":"0.99.0","url":"https://a.prova/f"})",
        QByteArray(manifesto_massimo + 1, ' '),
    };
    // The last row is longer than manifesto_massimo, so the message shows only the first 80 bytes.
    for (const auto& json : casi_male)
        EXPECT_TRUE(std::holds_alternative<QString>(leggi_manifesto(json, piattaforma))) << json.left(80).toStdString();
}

TEST(Manifesto, DownloadsOnlyOverHttpsOrToThisComputer) {
    for (const char* si : {"https://a.prova/f", "http://127.0.0.1:9/f", "http://localhost/f", "http://[::1]:8/f"})
        EXPECT_TRUE(url_scaricamento_valido(QUrl(si))) << si;
    for (const char* no : {"http://a.prova/f", "ftp://a.prova/f", "file:///tmp/f", "https:///f", "http://10.0.0.1/f"})
        EXPECT_FALSE(url_scaricamento_valido(QUrl(no))) << no;
}

TEST(FirmaDelRilascio, TheSignedVersionMustBeTheManifestOne) {
    const std::string chiave = caso_firma("chiave.pub").toBase64().toStdString();
    const QByteArray firma = caso_firma("programma.minisig");
    auto buona = firma_del_rilascio(chiave, rilascio("0.99.0", firma), piattaforma);
    ASSERT_TRUE(std::holds_alternative<FirmaVerificata>(buona)) << std::get<QString>(buona).toStdString();

    // A manifest that relabels the signed 0.99.0 as newer, or offers it to another platform.
    for (const auto& [versione, dove] : {std::pair{"1.0.0", "linux-x86_64"}, {"0.99.0", "linux-aarch64"}}) {
        // The signature and key are the same as in the accepted case; only the claimed version or
        // platform differs. The message is checked too, because a refusal for a bad signature
        // would prove nothing about that comparison.
        auto r = firma_del_rilascio(chiave, rilascio(versione, firma), dove);
        ASSERT_TRUE(std::holds_alternative<QString>(r));
        EXPECT_TRUE(std::get<QString>(r).startsWith("la firma è di un altro rilascio")) << std::get<QString>(r).toStdString();
    }
    // The right release under another key, and then under an empty one, is refused as well.
    EXPECT_TRUE(std::holds_alternative<QString>(
        firma_del_rilascio(caso_firma("altra.pub").toBase64().toStdString(), rilascio("0.99.0", firma), piattaforma)));
    EXPECT_TRUE(std::holds_alternative<QString>(firma_del_rilascio("", rilascio("0.99.0", firma), piattaforma)));
}
