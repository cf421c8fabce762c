/*
 * Sends a notification over the session bus and reports a failure as text. Until the service has
 * answered once, mostra() first probes it with GetCapabilities and remembers a failure for a short
 * while, so a burst of messages does not repeat a call that may be slow to fail. After the first
 * good answer the probe is skipped, and later errors come from Notify itself.
 */
#include "comandi/notifiche.h"

#include "identita.h"

#include <QDateTime>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariantMap>

namespace orvena::desktop {
namespace {

constexpr int massimo_caratteri = 200;
constexpr qint64 riprova_ms = 5000;

QString primi(const QString& testo, int n) {
    // Counted in characters, never cutting a surrogate pair.
    int unita = 0;
    // With n = 2, "a" followed by an emoji and "b" gives 1 unit, then 3, so the emoji stays whole.
    // A high surrogate at the very end counts as one unit, which keeps unita within the text.
    for (int contati = 0; unita < testo.size() && contati < n; ++contati)
        unita += testo[unita].isHighSurrogate() && unita + 1 < testo.size() ? 2 : 1;
    return testo.left(unita);
}

QDBusInterface servizio() {
    return QDBusInterface("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.freedesktop.Notifications", QDBusConnection::sessionBus());
}

}  // namespace

QString Notifiche::corpo_sicuro(const QString& testo) { return testo.toHtmlEscaped(); }

Esito Notifiche::mostra(const QString& titolo, const QString& testo, const QString& chat) {
    if (!disponibile_) {
        const qint64 adesso = QDateTime::currentMSecsSinceEpoch();
        // Inside the waiting time the last error is repeated without touching the bus.
        if (ultimo_errore_ && adesso < prossimo_tentativo_ms_) return *ultimo_errore_;
        QDBusReply<QStringList> capacita = servizio().call("GetCapabilities");
        if (!capacita.isValid()) {
            ultimo_errore_ = Esito::errore_(capacita.error().message());
            prossimo_tentativo_ms_ = adesso + riprova_ms;
            return *ultimo_errore_;
        }
        disponibile_ = true;
    }

    QVariantMap suggerimenti;
    if (!chat.isEmpty()) suggerimenti.insert("chat", chat);
    auto s = servizio();
    // The body is cut before it is escaped; the other order could split an entity such as "&amp;"
    // in half. The uint and int casts give the D-Bus types Notify expects: 0 asks for a new
    // notification, -1 leaves the duration to the service.
    QDBusReply<uint> id = s.call("Notify", QString(nome_prodotto), uint(0), QString(identificatore),
                                 primi(titolo, massimo_caratteri), corpo_sicuro(primi(testo, massimo_caratteri)),
                                 QStringList(), suggerimenti, int(-1));
    if (!id.isValid()) return Esito::errore_(QStringLiteral("Notifica di sistema: ") + id.error().message());
    return Esito::valore_(QJsonValue::Null);
}

}  // namespace orvena::desktop
