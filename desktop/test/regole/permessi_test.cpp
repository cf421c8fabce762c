#include <gtest/gtest.h>

#include "regole/permessi.h"

using namespace orvena::desktop;

TEST(PermessoConcesso, OnlyMediaCaptureAndOnlyForOurOrigin) {
    struct Case {
        const char* origine;
        Richiesta richiesta;
        bool concesso;
    } cases[] = {
        {"orvena://app", Richiesta::fotocamera, true},
        {"orvena://app/", Richiesta::microfono, true},
        {"orvena://app", Richiesta::microfono_e_fotocamera, true},
        {"orvena://app", Richiesta::schermo, true},
        {"orvena://app", Richiesta::altro, false},
        {"https://app", Richiesta::schermo, false},
        {"https://app", Richiesta::fotocamera, false},
        {"orvena://app.evil", Richiesta::fotocamera, false},
        {"https://orvena.example", Richiesta::microfono, false},
        {"", Richiesta::fotocamera, false},
    };
    for (const auto& c : cases) EXPECT_EQ(permesso_concesso(c.origine, c.richiesta), c.concesso) << c.origine;
}
