#include "istanza_unica.h"

#include "identita.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace orvena::desktop {
namespace {

constexpr int attesa_ms = 2000;

QString nome_socket() {
    // The user's runtime folder keeps instances of different users (and of tests) apart.
    QString cartella = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (cartella.isEmpty()) cartella = QDir::tempPath();
    return QDir(cartella).filePath(QString(identificatore) + ".istanza");
}

}  // namespace

IstanzaUnica::IstanzaUnica(QObject* genitore) : QObject(genitore), nome_(nome_socket()) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (auto* s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                QDataStream in(s);
                in.startTransaction();
                QStringList argomenti;
                in >> argomenti;
                if (!in.commitTransaction()) return;
                s->write("ok");
                s->flush();
                emit argomenti_ricevuti(argomenti);
            });
        }
    });
}

bool IstanzaUnica::consegna_alla_prima(const QStringList& argomenti) {
    QLocalSocket s;
    s.connectToServer(nome_);
    if (!s.waitForConnected(attesa_ms)) return false;
    QByteArray dati;
    QDataStream out(&dati, QIODevice::WriteOnly);
    out << argomenti;
    s.write(dati);
    if (!s.waitForBytesWritten(attesa_ms)) return false;
    // The first instance confirms, so a dying one is not mistaken for a live one.
    return s.waitForReadyRead(attesa_ms) && s.readAll() == "ok";
}

bool IstanzaUnica::diventa_prima(QString* errore) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(nome_)) return true;
    // A socket left by a crashed instance: nobody answered on it, so take it over.
    QLocalServer::removeServer(nome_);
    if (server_.listen(nome_)) return true;
    if (errore) *errore = server_.errorString();
    return false;
}

}  // namespace orvena::desktop
