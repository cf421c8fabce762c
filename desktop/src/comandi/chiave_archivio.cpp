#include "comandi/chiave_archivio.h"

#include "identita.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <array>

namespace orvena::desktop {
namespace {

const QString voce = QStringLiteral("archivio-chat");
const QString non_riuscito = QStringLiteral("Accesso alla chiave dell’archivio non riuscito.");
const QString non_disponibile = QStringLiteral("Accesso al portachiavi non disponibile.");
// What the user can do about it; the page tries again by itself.
const QString nessun_portachiavi = QStringLiteral(
    "Sul computer non risponde nessun portachiavi (Secret Service): avvia quello della sessione (per esempio "
    "gnome-keyring o KWallet). Orvena Chat riprova da sola.");
const QString bloccato = QStringLiteral(
    "Il portachiavi del computer è bloccato: aprilo con la tua password (anche uno senza password va aperto, o "
    "creato, una volta). Orvena Chat riprova da sola.");

}  // namespace

ChiaveArchivio::ChiaveArchivio(int limite_ms, QObject* genitore) : QObject(genitore), limite_ms_(limite_ms) {}

void ChiaveArchivio::chiedi(Rispondi rispondi) {
    coda_.push_back(std::move(rispondi));
    if (!in_corso_) prossima();
}

void ChiaveArchivio::prossima() {
    if (coda_.empty()) return;
    in_corso_ = true;
    if (incerto_) return fine(Esito::errore_(non_disponibile));
    leggi();
}

void ChiaveArchivio::fine(Esito esito) {
    ++giro_;  // answers of a job that already timed out are ignored
    auto rispondi = std::move(coda_.front());
    coda_.pop_front();
    in_corso_ = false;
    rispondi(std::move(esito));
    if (!in_corso_) prossima();
}

void ChiaveArchivio::leggi() {
    auto* job = new QKeychain::ReadPasswordJob(identificatore, this);
    job->setKey(voce);
    job->setInsecureFallback(false);
    const int giro = giro_;
    QTimer::singleShot(limite_ms_, this, [this, giro] {
        if (giro == giro_) fine(Esito::errore_(non_riuscito));
    });
    connect(job, &QKeychain::Job::finished, this, [this, job, giro] {
        if (giro != giro_) return;
        if (job->error() == QKeychain::NoError) return fine(Esito::valore_(job->textData()));
        // Only a store that answers "no such entry" gets a new key; a locked, refused or
        // missing store must not.
        if (job->error() == QKeychain::EntryNotFound) return verifica_sbloccato();
        if (job->error() == QKeychain::AccessDenied || job->error() == QKeychain::AccessDeniedByUser)
            return fine(Esito::errore_(bloccato));
        const bool servizio = QDBusConnection::sessionBus().interface() &&
                              QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets");
        if (job->error() == QKeychain::NoBackendAvailable || !servizio) return fine(Esito::errore_(nessun_portachiavi));
        fine(Esito::errore_(non_riuscito));
    });
    job->start();
}

// "Not found" from a locked collection may only mean "could not look": a key is created
// only in an unlocked default collection, so an existing key is never replaced.
void ChiaveArchivio::verifica_sbloccato() {
    auto domanda = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
                                                  "org.freedesktop.DBus.Properties", "Get");
    domanda << QString("org.freedesktop.Secret.Collection") << QString("Locked");
    auto* attesa = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(domanda, limite_ms_), this);
    const int giro = giro_;
    connect(attesa, &QDBusPendingCallWatcher::finished, this, [this, attesa, giro] {
        attesa->deleteLater();
        if (giro != giro_) return;
        QDBusPendingReply<QDBusVariant> risposta = *attesa;
        // No default collection answers (none made yet, as on a fresh login keyring) or it
        // is locked: either way the user has to open or create it.
        if (risposta.isError() || risposta.value().variant().toBool()) return fine(Esito::errore_(bloccato));
        crea();
    });
}

void ChiaveArchivio::crea() {
    std::array<quint32, 8> casuali;
    QRandomGenerator::system()->fillRange(casuali.data(), casuali.size());
    const QString chiave = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(casuali.data()), sizeof casuali).toBase64());
    casuali.fill(0);

    auto* job = new QKeychain::WritePasswordJob(identificatore, this);
    job->setKey(voce);
    job->setInsecureFallback(false);
    job->setTextData(chiave);
    const int giro = ++giro_;
    QTimer::singleShot(limite_ms_, this, [this, giro] {
        if (giro != giro_) return;
        incerto_ = true;
        fine(Esito::errore_(non_riuscito));
    });
    connect(job, &QKeychain::Job::finished, this, [this, job, giro, chiave] {
        if (giro != giro_) return;
        if (job->error() == QKeychain::NoError) return fine(Esito::valore_(chiave));
        fine(Esito::errore_(non_riuscito));
    });
    job->start();
}

}  // namespace orvena::desktop
