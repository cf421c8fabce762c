// The chat server's origin from the command line or the settings file.
#include "configurazione.h"

#include <gtest/gtest.h>

using namespace orvena::desktop;

TEST(Configurazione, OrigineDelServer) {
    struct Caso {
        const char* testo;
        const char* origine;  // "" when refused
    } casi[] = {
        {"https://chat.orvena.example", "https://chat.orvena.example"},
        {" https://chat.orvena.example:8443/ ", "https://chat.orvena.example:8443"},
        {"http://127.0.0.1:8470", "http://127.0.0.1:8470"},
        {"http://127.8.9.10", "http://127.8.9.10"},
        {"http://localhost:8470", "http://localhost:8470"},
        {"http://[::1]:8470", "http://[::1]:8470"},
        {"http://chat.orvena.example", ""},  // plain http over the network
        {"http://192.168.1.5:8470", ""},
        {"https://ada:pw@chat.orvena.example", ""},
        {"https://chat.orvena.example/percorso", ""},
        {"ftp://chat.orvena.example", ""},
    };
    for (const auto& c : casi) EXPECT_EQ(origine_valida(c.testo), QString(c.origine)) << c.testo;
}

// The same rule with other schemes: wss takes the place of https and ws that of http, so ws passes
// on loopback and https itself is now refused.
TEST(Configurazione, OrigineDelleRiunioni) {
    const std::pair<const char*, const char*> casi[] = {
        {"wss://riunioni.orvena.example", "wss://riunioni.orvena.example"},
        {"ws://127.0.0.1:7880", "ws://127.0.0.1:7880"},
        {"ws://riunioni.orvena.example", ""},
        {"https://riunioni.orvena.example", ""},
    };
    for (const auto& [testo, origine] : casi) EXPECT_EQ(origine_valida(testo, "wss", "ws"), QString(origine)) << testo;
}
