/*
 * Parses a page into a libxml2 tree, walks it once to collect meta values and the title, then
 * fills each preview field from a list of keys in order of preference. The walk stores the first
 * usable value for a key, so document order settles duplicates while the key lists settle priority
 * between tags. Where the tags give no title or site name, the title element and the host stand
 * in.
 */
#include "regole/pagina_web.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <QHash>
#include <memory>

namespace orvena::desktop {
namespace {

QString testo_di(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

QString attributo(xmlNode* n, const char* nome) {
    // xmlGetProp returns an allocated copy, or null when the attribute is absent; it is freed once
    // the text has been copied into a QString.
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(nome));
    QString t = testo_di(v);
    xmlFree(v);
    return t;
}

QString pulito(const QString& t) { return t.simplified().left(massimo_testo); }

struct Raccolta {
    QHash<QString, QString> meta;  // lower-case property or name -> first content seen
    QString titolo;
};

// Head tags sit near the top; a hostile page nested a million deep must not exhaust the stack.
constexpr int profondita_massima = 64;

// Siblings are handled by the loop and only children by recursion, so a long flat page uses no
// extra stack. Elements below the depth limit are skipped without an error.
void visita(xmlNode* n, Raccolta& r, int profondita = 0) {
    if (profondita > profondita_massima) return;
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const QString nome = testo_di(n->name).toLower();
        if (nome == "meta") {
            QString chiave = attributo(n, "property");
            if (chiave.isEmpty()) chiave = attributo(n, "name");
            chiave = chiave.trimmed().toLower();
            const QString contenuto = pulito(attributo(n, "content"));
            // Empty content is not stored, so a later tag with the same key can still supply the
            // value.
            if (!chiave.isEmpty() && !contenuto.isEmpty() && !r.meta.contains(chiave)) r.meta.insert(chiave, contenuto);
        } else if (nome == "title" && r.titolo.isEmpty()) {
            xmlChar* t = xmlNodeGetContent(n);
            r.titolo = pulito(testo_di(t));
            xmlFree(t);
        }
        // Scripts and styles hold no tags worth reading.
        if (nome != "script" && nome != "style") visita(n->children, r, profondita + 1);
    }
}

// Returns the value of the first key present, whatever the order of the tags in the page.
QString primo(const Raccolta& r, std::initializer_list<const char*> chiavi) {
    for (const char* k : chiavi)
        if (auto it = r.meta.constFind(QString::fromLatin1(k)); it != r.meta.cend()) return *it;
    return {};
}

}  // namespace

DatiPagina leggi_pagina(const QByteArray& html, const QUrl& indirizzo, const QByteArray& charset) {
    // libxml2 wants its globals set up once before threads parse.
    [[maybe_unused]] static const bool pronto = (xmlInitParser(), true);
    DatiPagina d;
    const QByteArray codifica = charset.trimmed().toLower();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(html.constData(), static_cast<int>(html.size()), nullptr,
                       codifica.isEmpty() ? nullptr : codifica.constData(),
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
        &xmlFreeDoc);
    // An unknown charset name makes libxml2 give up: read the bytes as the page declares them.
    if (!doc && !codifica.isEmpty()) return leggi_pagina(html, indirizzo, {});
    Raccolta r;
    if (doc) visita(xmlDocGetRootElement(doc.get()), r);

    d.titolo = primo(r, {"og:title", "twitter:title"});
    if (d.titolo.isEmpty()) d.titolo = r.titolo;
    d.descrizione = primo(r, {"og:description", "twitter:description", "description"});
    d.sito = primo(r, {"og:site_name", "application-name"});
    if (d.sito.isEmpty()) {
        d.sito = indirizzo.host();
        if (d.sito.startsWith(QLatin1String("www."))) d.sito.remove(0, 4);
    }
    const QString immagine = primo(r, {"og:image:secure_url", "og:image", "og:image:url", "twitter:image", "twitter:image:src"});
    if (!immagine.isEmpty()) {
        // Resolving against the page address makes a relative path such as "/a.png" absolute; the
        // scheme test then drops results such as data: URLs.
        const QUrl assoluta = indirizzo.resolved(QUrl(immagine));
        if (assoluta.isValid() && (assoluta.scheme() == "https" || assoluta.scheme() == "http")) d.immagine = assoluta;
    }
    return d;
}

}  // namespace orvena::desktop
