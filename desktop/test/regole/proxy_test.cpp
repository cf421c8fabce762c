/*
 * Checks how a proxy address written as text is read, shown and taken apart. normalizza_proxy
 * turns the text into one canonical address, an error message, or a mark that it was empty;
 * forma_visibile hides the password in an address; parti_proxy splits it and indirizzo_di joins
 * the pieces again. Results are fed back in, so that normalising twice, or splitting and joining,
 * must change nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "regole/proxy.h"

using namespace orvena::desktop;

namespace {

// The messages are compared in full, so a row fixes which check speaks, not merely that the
// address is refused.
const std::string troppo_lungo = "Indirizzo del proxy troppo lungo";
const std::string non_valido = "Indirizzo del proxy non valido";
const std::string schema = "Schema del proxy non valido: usa http:// o socks5://";
const std::string percorso = "Il proxy non pu\u00f2 avere percorso, ricerca o frammento";
const std::string credenziali = "Credenziali del proxy non valide";
const std::string ipv6 = "Indirizzo IPv6 del proxy non valido";
const std::string porta_mancante = "Porta del proxy mancante";
const std::string parentesi = "L'indirizzo IPv6 del proxy va tra parentesi quadre";
const std::string host_mancante = "Host del proxy mancante";
const std::string porta = "Porta del proxy non valida";

// An address of exactly `size` bytes.
std::string lungo(std::size_t size) {
    return "http://" + std::string(size - 9, 'a') + ":1";
}

}  // namespace

TEST(NormalizzaProxy, Table) {
    struct Case {
        // White space around the text goes before the length is measured: 300 bytes with two
        // spaces and a tab around them still pass.
        std::string testo;
        // The canonical form writes socks5h as socks5 and drops leading zeros from the port, so
        // 0080 becomes 80.
        std::string indirizzo;  // empty when the address fails or is empty
        // The last "@" ends the credentials and the first ":" in them ends the user, so
        // "a@b:c@h:1" has user "a@b". An IPv6 host ends at the first "]": in "[::1]:80]:90" the
        // rest is read as a port, and that is the error.
        std::string errore;
        // A password shows as three bullets whatever its length, even when it is empty, as in
        // "ada:@h:1". A user without a colon has no password to hide and stays as it is.
        std::string visibile;
    } cases[] = {
        {" socks5h://ada:pw@[::1]:1080 ", "socks5://ada:pw@[::1]:1080", "", "socks5://ada:\u2022\u2022\u2022@[::1]:1080"},
        {"http://proxy.local:3128", "http://proxy.local:3128", "", "http://proxy.local:3128"},
        {"socks5://10.0.0.1:1080", "socks5://10.0.0.1:1080", "", "socks5://10.0.0.1:1080"},
        {"\u3000http://[fe80::1]:0080\n", "http://[fe80::1]:80", "", "http://[fe80::1]:80"},
        {"http://h:00000000000000000000001", "http://h:1", "", "http://h:1"},
        {"http://h:65535", "http://h:65535", "", "http://h:65535"},
        {"socks5://ada@h:1", "socks5://ada@h:1", "", "socks5://ada@h:1"},
        {"socks5://ada:p:w@h:1", "socks5://ada:p:w@h:1", "", "socks5://ada:\u2022\u2022\u2022@h:1"},
        {"http://a@b:c@h:1", "http://a@b:c@h:1", "", "http://a@b:\u2022\u2022\u2022@h:1"},
        {"http://ada:@h:1", "http://ada:@h:1", "", "http://ada:\u2022\u2022\u2022@h:1"},
        {lungo(300), lungo(300), "", lungo(300)},
        {"  " + lungo(300) + "\t", lungo(300), "", lungo(300)},

        {lungo(301), "", troppo_lungo, ""},
        {lungo(301) + " x", "", troppo_lungo, ""},
        {"http://pro xy:80", "", non_valido, ""},
        {"http://pro\u00a0xy:80", "", non_valido, ""},
        {"http://proxy:80\x7f", "", non_valido, ""},
        {"http://pro\u0085xy:80", "", non_valido, ""},
        {"http://pro\u009fxy:80", "", non_valido, ""},
        {"http://pro\xffxy:80", "", non_valido, ""},
        {"https://pro xy:80", "", non_valido, ""},
        {"https://proxy:8080", "", schema, ""},
        {"HTTP://proxy:8080", "", schema, ""},
        {"socks4://proxy:1080", "", schema, ""},
        {"proxy:8080", "", schema, ""},
        {"://proxy:8080", "", schema, ""},
        {"ftp://proxy/x", "", schema, ""},
        {"http://proxy:80/", "", percorso, ""},
        {"http://proxy:80?a=1", "", percorso, ""},
        {"http://proxy:80#f", "", percorso, ""},
        {"http://ada:p/w@proxy:80", "", percorso, ""},
        {"http://@proxy:80", "", credenziali, ""},
        {"socks5://:pw@host:1", "", credenziali, ""},
        {":pw@host:1", "", schema, ""},
        {"http://[::1]", "", ipv6, ""},
        {"http://[::1]80", "", ipv6, ""},
        {"http://[::1:80", "", ipv6, ""},
        {"http://proxy.local", "", porta_mancante, ""},
        {"http://ada:pw@proxy.local", "", porta_mancante, ""},
        {"http://::1:8080", "", parentesi, ""},
        {"http://fe80::1:3128", "", parentesi, ""},
        {"http://:80", "", host_mancante, ""},
        {"http://[]:80", "", host_mancante, ""},
        {"http://ada:pw@:80", "", host_mancante, ""},
        {"http://proxy:0", "", porta, ""},
        {"http://proxy:70000", "", porta, ""},
        {"http://proxy:65536", "", porta, ""},
        {"http://proxy:", "", porta, ""},
        {"http://proxy:+80", "", porta, ""},
        {"http://proxy:8o", "", porta, ""},
        {"http://[::1]:-1", "", porta, ""},
        {"http://[::1]:80]:90", "", porta, ""},
    };
    for (const auto& c : cases) {
        EsitoProxy esito = normalizza_proxy(c.testo);
        // A refused address is not an empty one: vuoto stays false and errore tells why.
        EXPECT_FALSE(esito.vuoto) << c.testo;
        EXPECT_EQ(esito.indirizzo, c.indirizzo) << c.testo;
        EXPECT_EQ(esito.errore, c.errore) << c.testo;
        // Refused rows have no address to show or to read again.
        if (c.errore.empty()) {
            EXPECT_EQ(forma_visibile(esito.indirizzo), c.visibile) << c.testo;
            // A saved address reads back as itself.
            EXPECT_EQ(normalizza_proxy(esito.indirizzo).indirizzo, esito.indirizzo) << c.testo;
        }
    }
}

TEST(NormalizzaProxy, EmptyMeansNoProxy) {
    // U+3000 and U+2028 count as white space here, as they do around an address.
    for (std::string testo : {"", "   ", "\t\r\n", "\u3000\u2028 "}) {
        EsitoProxy esito = normalizza_proxy(testo);
        EXPECT_TRUE(esito.vuoto) << testo;
        EXPECT_EQ(esito.indirizzo, "") << testo;
        EXPECT_EQ(esito.errore, "") << testo;
    }
}

// These have no scheme followed by "://", or no password: "http//" lacks its colon, so even the
// "pw" after it is left in view.
TEST(FormaVisibile, LeavesOtherTextAlone) {
    for (std::string testo : {"", "ada:pw@h:1", "http//ada:pw@h:1", "socks5://ada@h:1"})
        EXPECT_EQ(forma_visibile(testo), testo);
}

TEST(PartiProxy, Table) {
    struct Case {
        std::string testo;
        // Empty text and a refused address both give nullopt, so this result alone does not tell
        // them apart.
        std::optional<PartiProxy> attese;
    } cases[] = {
        {"socks5://ada:pw@[::1]:1080", PartiProxy{"socks5", "ada", "pw", "::1", "1080"}},
        {"http://proxy.local:3128", PartiProxy{"http", "", "", "proxy.local", "3128"}},
        {"socks5://ada@h:1", PartiProxy{"socks5", "ada", "", "h", "1"}},
        {"socks5://a@b:c:d@h:1", PartiProxy{"socks5", "a@b", "c:d", "h", "1"}},
        {" socks5h://u:p@[fe80::1]:0443 ", PartiProxy{"socks5", "u", "p", "fe80::1", "443"}},
        {"http://proxy.local", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<PartiProxy> parti = parti_proxy(c.testo);
        // An ASSERT, since the lines below dereference both optionals; a mismatch ends the whole
        // test, not just this row.
        ASSERT_EQ(parti.has_value(), c.attese.has_value()) << c.testo;
        if (!parti) continue;
        EXPECT_EQ(parti->schema, c.attese->schema) << c.testo;
        EXPECT_EQ(parti->utente, c.attese->utente) << c.testo;
        EXPECT_EQ(parti->password, c.attese->password) << c.testo;
        EXPECT_EQ(parti->host, c.attese->host) << c.testo;
        EXPECT_EQ(parti->porta, c.attese->porta) << c.testo;
        // The pieces make the address again; without the password it keeps the user.
        EXPECT_EQ(indirizzo_di(*parti, true), normalizza_proxy(c.testo).indirizzo) << c.testo;
        auto senza = parti_proxy(indirizzo_di(*parti, false));
        ASSERT_TRUE(senza.has_value()) << c.testo;
        EXPECT_EQ(senza->utente, parti->utente) << c.testo;
        EXPECT_EQ(senza->password, "") << c.testo;
    }
}
