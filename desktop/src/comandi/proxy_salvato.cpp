#include "comandi/proxy_salvato.h"

#include "regole/proxy.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSaveFile>

namespace orvena::desktop {

ProxySalvato::ProxySalvato(QString cartella_dati) : cartella_(std::move(cartella_dati)) {}

QString ProxySalvato::file() const { return QDir(cartella_).filePath("proxy.txt"); }

std::optional<QString> ProxySalvato::leggi() const {
    QFile f(file());
    if (cartella_.isEmpty() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    auto esito = normalizza_proxy(f.readAll().toStdString());
    if (esito.vuoto || !esito.errore.empty()) return std::nullopt;
    return QString::fromStdString(esito.indirizzo);
}

Esito ProxySalvato::attuale() const {
    auto salvato = leggi();
    if (!salvato) return Esito::valore_(QJsonValue::Null);
    return Esito::valore_(QString::fromStdString(forma_visibile(salvato->toStdString())));
}

Esito ProxySalvato::imposta(const QJsonValue& url) {
    const QString testo = url.isString() ? url.toString() : QString();
    if (url.isNull() || url.isUndefined() || testo.trimmed().isEmpty()) {
        QFile f(file());
        if (f.exists() && !f.remove()) return Esito::errore_(QStringLiteral("File del proxy: ") + f.errorString());
        return Esito::valore_(QJsonValue::Null);
    }
    auto esito = normalizza_proxy(testo.toStdString());
    if (!esito.errore.empty()) return Esito::errore_(QString::fromStdString(esito.errore));
    if (cartella_.isEmpty())
        return Esito::errore_(QStringLiteral("Cartella dei dati dell'app: cartella non trovata"));
    if (!QDir().mkpath(cartella_))
        return Esito::errore_(QStringLiteral("File del proxy: impossibile creare ") + cartella_);
    QSaveFile f(file());
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString(esito.indirizzo)) < 0 || !f.commit())
        return Esito::errore_(QStringLiteral("File del proxy: ") + f.errorString());
    return Esito::valore_(QString::fromStdString(forma_visibile(esito.indirizzo)));
}

bool applica_proxy(const QString& normalizzato) {
    auto parti = parti_proxy(normalizzato.toStdString());
    if (!parti) return false;
    bool ok = false;
    const int porta = QString::fromStdString(parti->porta).toInt(&ok);
    if (!ok) return false;
    QNetworkProxy proxy(parti->schema == "http" ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
                        QString::fromStdString(parti->host), static_cast<quint16>(porta),
                        QString::fromStdString(parti->utente), QString::fromStdString(parti->password));
    QNetworkProxy::setApplicationProxy(proxy);
    return true;
}

}  // namespace orvena::desktop
