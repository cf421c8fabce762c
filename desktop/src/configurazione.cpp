#include "configurazione.h"

#include "identita.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUrl>

#include <stdexcept>

namespace orvena::desktop {

QString origine_valida(const QString& testo) {
    QUrl url(testo.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty() ||
        (!url.path().isEmpty() && url.path() != "/"))
        return {};
    // Plain http only to this computer (the local server); anything else travels encrypted.
    if (url.scheme() == "http" && url.host().compare("localhost", Qt::CaseInsensitive) != 0 &&
        !QHostAddress(url.host()).isLoopback())
        return {};
    QString origine = url.scheme() + "://" + url.host(QUrl::FullyEncoded);
    if (url.host().contains(':')) origine = url.scheme() + "://[" + url.host() + "]";
    if (url.port() != -1) origine += ":" + QString::number(url.port());
    return origine;
}

namespace {

QString server_da_file(const QString& cartella) {
    QFile file(QDir(cartella).filePath("orvena-chat.conf"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    while (!file.atEnd()) {
        auto riga = QString::fromUtf8(file.readLine()).trimmed();
        if (riga.startsWith("server=")) return riga.mid(7).trimmed();
    }
    return {};
}

}  // namespace

Configurazione leggi_configurazione(const QStringList& argomenti) {
    Configurazione c;
    QString server;
    for (qsizetype i = 1; i < argomenti.size(); ++i) {
        const auto& a = argomenti[i];
        if (a == "--nascosta") c.nascosta = true;
        else if (a == "--server" && i + 1 < argomenti.size()) server = argomenti[++i];
        else if (a.startsWith("--server=")) server = a.mid(9);
        else if (!a.startsWith("--")) c.link << a;
    }
    c.cartella_dati = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                          .filePath(identificatore);
    c.cartella_profilo = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(QString(identificatore) + "/profilo");
    if (server.isEmpty()) server = server_da_file(c.cartella_dati);
    if (server.isEmpty()) server = server_predefinito;
    c.server = origine_valida(server);
    if (c.server.isEmpty())
        throw std::runtime_error("indirizzo del server non valido: " + server.toStdString());
    return c;
}

}  // namespace orvena::desktop
