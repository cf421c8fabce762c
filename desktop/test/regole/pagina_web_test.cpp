// Reading a page for its link preview: which tag wins, relative images, charsets, and
// pages that are broken or hostile.
#include "regole/pagina_web.h"

#include <gtest/gtest.h>

using namespace orvena::desktop;

namespace {

const QUrl base("https://www.esempio.it/articoli/uno.html");

// The page is a byte array because it may be in another charset or hold zero bytes; the expected
// texts are UTF-8. An empty charset means that the header named none.
struct Caso {
    const char* nome;
    QByteArray html;
    QByteArray charset;
    const char* titolo;
    const char* descrizione;
    const char* sito;
    const char* immagine;
};

}  // namespace

// Open Graph tags win although the plain title and description come earlier in the page, so
// position does not decide between kinds of tag; it does between two tags of the same name. Runs
// of white space, line breaks included, shrink to one space.
TEST(PaginaWeb, CampiDellAnteprima) {
    // The PNG row gives its length, 10, because without it the array would end at the first zero
    // byte. Even there the site name is filled in from the address.
    const Caso casi[] = {
        {"open graph before the rest",
         R"(<html><head><title>Titolo semplice</title>
            <meta name="description" content="descrizione semplice">
            <meta property="og:title" content="  Il  titolo
               OG ">
            <meta property="og:description" content="Una &amp; due">
            <meta property="og:site_name" content="Esempio">
            <meta property="og:image" content="/img/a.jpg"></head><body></body></html>)",
         "", "Il titolo OG", "Una & due", "Esempio", "https://www.esempio.it/img/a.jpg"},
        {"fallbacks: title, description, host without www",
         R"(<title>Solo titolo</title><meta name="Description" content="d">)", "", "Solo titolo", "d", "esempio.it", ""},
        {"twitter card, image relative to the folder",
         R"(<meta name="twitter:title" content="T"><meta name="twitter:image" content="b.png">)", "", "T", "", "esempio.it",
         "https://www.esempio.it/articoli/b.png"},
        {"an image of another scheme is dropped",
         R"h(<meta property="og:title" content="T"><meta property="og:image" content="javascript:alert(1)">)h", "", "T", "",
         "esempio.it", ""},
        {"the first of a repeated tag wins; upper-case tag names",
         R"(<META PROPERTY="og:title" CONTENT="primo"><meta property="og:title" content="secondo">)", "", "primo", "",
         "esempio.it", ""},
        {"Latin-1 from the header", QByteArray("<title>caff\xe8</title>"), "ISO-8859-1", "caffè", "", "esempio.it", ""},
        {"charset declared in the page", QByteArray("<meta charset=\"windows-1252\"><title>\x93x\x94</title>"), "",
         "“x”", "", "esempio.it", ""},
        {"an unknown charset name falls back to reading the page", "<title>ok</title>", "x-inventato", "ok", "",
         "esempio.it", ""},
        {"tags inside scripts are not read",
         R"(<script>document.write('<meta property="og:title" content="no">')</script><title>si</title>)", "", "si", "",
         "esempio.it", ""},
        {"not HTML at all", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), "", "", "", "esempio.it", ""},
    };
    for (const auto& c : casi) {
        const DatiPagina d = leggi_pagina(c.html, base, c.charset);
        EXPECT_EQ(d.titolo, QString::fromUtf8(c.titolo)) << c.nome;
        EXPECT_EQ(d.descrizione, QString::fromUtf8(c.descrizione)) << c.nome;
        EXPECT_EQ(d.sito, QString::fromUtf8(c.sito)) << c.nome;
        // An empty QUrl prints as an empty string, so a dropped image and a page without one are
        // both expected as "".
        EXPECT_EQ(d.immagine.toString(), QString::fromUtf8(c.immagine)) << c.nome;
    }
}

TEST(PaginaWeb, PagineOstili) {
    // Texts are bounded; nesting far deeper than any head does not exhaust the stack.
    const QByteArray lungo = "<title>" + QByteArray(50000, 'a') + "</title>";
    // Equality, not just an upper bound: a title that is too long is shortened, not discarded.
    EXPECT_EQ(leggi_pagina(lungo, base, {}).titolo.size(), massimo_testo);

    const QByteArray profondo = QByteArray("<div>").repeated(200000) + "<meta property=\"og:title\" content=\"giù\">";
    // The title behind the 200000 open elements is given up, so the result is empty rather than
    // "giù".
    EXPECT_TRUE(leggi_pagina(profondo, base, {}).titolo.isEmpty());
    EXPECT_TRUE(leggi_pagina({}, base, {}).titolo.isEmpty());
}
