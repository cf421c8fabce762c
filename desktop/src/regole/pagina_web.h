#pragma once
// What a web page says about itself for a link preview: its Open Graph and Twitter card
// tags, its <title> and description, read with libxml2's forgiving HTML parser.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace orvena::desktop {

struct DatiPagina {
    QString titolo;
    QString descrizione;
    QString sito;      // the page's own site name, else the host without "www."
    QUrl immagine;     // absolute http(s), or empty
};

// `indirizzo` is the page's final address (after redirects), used for relative images and
// the site name; `charset` comes from the Content-Type header and may be empty. Texts are
// collapsed to single spaces and cut to `massimo_testo` characters.
DatiPagina leggi_pagina(const QByteArray& html, const QUrl& indirizzo, const QByteArray& charset);

inline constexpr qsizetype massimo_testo = 1000;

}  // namespace orvena::desktop
