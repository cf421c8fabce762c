// The default handler entry for divodidira:// in mimeapps.list: set in its section,
// everything else kept.
#include "registrazione_link.h"

#include <gtest/gtest.h>

using namespace orvena::desktop;

// Each row holds the file's text before and after. An empty file gains the section and the entry,
// and a missing section is added at the end. An existing entry is replaced where it stands, and a
// missing one goes to the end of its section, before the next header.
TEST(RegistrazioneLink, MimeappsList) {
    const QString chiave = "x-scheme-handler/divodidira";
    const QString valore = "eu.orvena.chat.desktop";
    struct Caso {
        const char* prima;
        const char* dopo;
    } casi[] = {
        {"", "[Default Applications]\nx-scheme-handler/divodidira=eu.orvena.chat.desktop\n"},
        {"[Added Associations]\ntext/plain=a.desktop\n",
         "[Added Associations]\ntext/plain=a.desktop\n[Default Applications]\n"
         "x-scheme-handler/divodidira=eu.orvena.chat.desktop\n"},
        {"[Default Applications]\nx-scheme-handler/divodidira=vecchia.desktop\ntext/html=b.desktop\n",
         "[Default Applications]\nx-scheme-handler/divodidira=eu.orvena.chat.desktop\ntext/html=b.desktop\n"},
        {"[Default Applications]\ntext/html=b.desktop\n[Removed Associations]\nx=y\n",
         "[Default Applications]\ntext/html=b.desktop\nx-scheme-handler/divodidira=eu.orvena.chat.desktop\n"
         "[Removed Associations]\nx=y\n"},
    };
    // The whole text is compared, so a lost or reordered line in another section also fails.
    for (const auto& c : casi) EXPECT_EQ(con_predefinito(c.prima, chiave, valore), c.dopo) << c.prima;
}
