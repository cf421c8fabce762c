/*
 * Builds the start-up configuration, taking each address from the command line first, then from
 * the settings file, then, for the chat and update servers, from a built-in default. Every address
 * goes through origine_valida, which reduces it to a bare origin or returns empty. An address that
 * was given but is unusable throws, so the caller must be ready for std::runtime_error.
 */
#include "configurazione.h"

#include "aggiornamenti/build_aggiornamenti.h"
#include "identita.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUrl>

#include <stdexcept>

namespace orvena::desktop {

// With the default schemes, http on localhost with port 3000 and a lone slash comes back without
// the slash; the same with the path /app is refused, as is http to any other machine.
QString origine_valida(const QString& testo, const QString& sicuro, const QString& locale) {
    QUrl url(testo.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != locale && url.scheme() != sicuro) || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty() ||
        (!url.path().isEmpty() && url.path() != "/"))
        return {};
    // The plain scheme only to this computer (the local servers); anything else is encrypted.
    if (url.scheme() == locale && url.host().compare("localhost", Qt::CaseInsensitive) != 0 &&
        !QHostAddress(url.host()).isLoopback())
        return {};
    // Rebuilt from its parts, so nothing else in the text gets through; the encoded host is plain
    // ASCII even for an international name.
    QString origine = url.scheme() + "://" + url.host(QUrl::FullyEncoded);
    // host() gives an IPv6 address without brackets. They are put back so the port stays distinct:
    // ::1 with port 3000 becomes [::1]:3000.
    if (url.host().contains(':')) origine = url.scheme() + "://[" + url.host() + "]";
    if (url.port() != -1) origine += ":" + QString::number(url.port());
    return origine;
}

namespace {

// The first matching line wins. The key must touch the equals sign, so "server = x" is not found.
// A missing file, a missing key and an empty value all give empty.
QString dal_file(const QString& cartella, const QString& chiave) {
    QFile file(QDir(cartella).filePath("orvena-chat.conf"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QString inizio = chiave + "=";
    while (!file.atEnd()) {
        auto riga = QString::fromUtf8(file.readLine()).trimmed();
        if (riga.startsWith(inizio)) return riga.mid(inizio.size()).trimmed();
    }
    return {};
}

// An optional origin: none when not given; an unusable one stops the start, as the server's.
QString facoltativa(const QString& nome, const QString& dato, const QString& sicuro, const QString& locale) {
    if (dato.isEmpty()) return {};
    const QString origine = origine_valida(dato, sicuro, locale);
    if (origine.isEmpty()) throw std::runtime_error("indirizzo del server " + nome.toStdString() + " non valido: " + dato.toStdString());
    return origine;
}

}  // namespace

Configurazione leggi_configurazione(const QStringList& argomenti) {
    Configurazione c;
    QString server, riunioni, social, aggiornamenti;
    for (qsizetype i = 1; i < argomenti.size(); ++i) {
        const auto& a = argomenti[i];
        // Stores the value and says whether the switch matched; the form with a space also steps i
        // over the value. "--server" as the last argument matches neither form and is ignored like
        // an unknown switch. A repeated switch keeps its last value.
        const auto opzione = [&](const char* nome, QString& valore) {
            const QString lunga = QString("--") + nome;
            if (a == lunga && i + 1 < argomenti.size()) valore = argomenti[++i];
            else if (a.startsWith(lunga + "=")) valore = a.mid(lunga.size() + 1);
            else return false;
            return true;
        };
        if (a == "--nascosta") c.nascosta = true;
        else if (opzione("server", server) || opzione("riunioni", riunioni) || opzione("social", social) ||
                 opzione("aggiornamenti", aggiornamenti))
            continue;
        else if (!a.startsWith("--")) c.link << a;
    }
    // Set before the lookups below, which read the file in this folder.
    c.cartella_dati = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                          .filePath(identificatore);
    c.cartella_profilo = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QString(identificatore) + "/profilo");
    if (server.isEmpty()) server = dal_file(c.cartella_dati, "server");
    if (riunioni.isEmpty()) riunioni = dal_file(c.cartella_dati, "riunioni");
    if (social.isEmpty()) social = dal_file(c.cartella_dati, "social");
    c.riunioni = facoltativa("delle riunioni", riunioni, "wss", "ws");
    c.social = facoltativa("social", social, "https", "http");
    if (aggiornamenti.isEmpty()) aggiornamenti = dal_file(c.cartella_dati, "aggiornamenti");
    // The build's address passes the same check as a typed one, so an unusable one stops the start
    // too.
    if (aggiornamenti.isEmpty()) aggiornamenti = server_aggiornamenti;
    c.aggiornamenti = facoltativa("degli aggiornamenti", aggiornamenti, "https", "http");
    // Unlike the others this address is required: if it is still empty after the default, the
    // check below throws.
    if (server.isEmpty()) server = server_predefinito;
    c.server = origine_valida(server);
    if (c.server.isEmpty())
        throw std::runtime_error("indirizzo del server non valido: " + server.toStdString());
    return c;
}

}  // namespace orvena::desktop
