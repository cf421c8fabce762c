/*
 * Reads, stores and deletes one keyring entry, giving each job a deadline. The public methods
 * build the right kind of job and pass it to avvia(), which starts it and calls back once, with
 * the finished job or with null after a time-out. Callers therefore handle null as one more
 * failure.
 */
#include "comandi/password_proxy.h"

#include "identita.h"

#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace orvena::desktop {
namespace {

const QString voce = QStringLiteral("proxy");
const QString non_salvata =
    QStringLiteral("Il portachiavi del computer non ha risposto per la password del proxy: aprilo e riprova.");

}  // namespace

PasswordProxy::PasswordProxy(int limite_ms, QObject* genitore) : QObject(genitore), limite_ms_(limite_ms) {}

void PasswordProxy::avvia(QKeychain::Job* job, std::function<void(QKeychain::Job*)> fatto) {
    job->setKey(voce);
    job->setInsecureFallback(false);
    // avvia() deletes the job itself, so the callback can still read the job's error and text.
    job->setAutoDelete(false);
    // Whichever comes first, the answer or the time-out, ends the call; the other is ignored.
    auto finito = std::make_shared<bool>(false);
    // The timer can fire after the job has been deleted; the QPointer is null by then, where a
    // plain pointer would dangle.
    QPointer<QKeychain::Job> guardia(job);
    QTimer::singleShot(limite_ms_, this, [finito, guardia, fatto] {
        if (*finito) return;
        *finito = true;
        fatto(nullptr);
        if (guardia) guardia->deleteLater();
    });
    // Connected before start(), so a quick answer cannot be missed. A late answer skips the
    // callback but still reaches the deletion below.
    connect(job, &QKeychain::Job::finished, this, [finito, job, fatto] {
        if (!*finito) {
            *finito = true;
            fatto(job);
        }
        job->deleteLater();
    });
    job->start();
}

void PasswordProxy::leggi(std::function<void(std::optional<QString>)> fatto) {
    avvia(new QKeychain::ReadPasswordJob(identificatore, this), [fatto](QKeychain::Job* job) {
        // The cast keeps null as null, so the test below covers the time-out too. An empty stored
        // text counts as no password.
        auto* lettura = static_cast<QKeychain::ReadPasswordJob*>(job);
        if (!lettura || lettura->error() != QKeychain::NoError || lettura->textData().isEmpty())
            return fatto(std::nullopt);
        fatto(lettura->textData());
    });
}

void PasswordProxy::scrivi(const QString& password, std::function<void(QString)> fatto) {
    if (password.isEmpty()) {
        // Nothing stored is as good as removed.
        return avvia(new QKeychain::DeletePasswordJob(identificatore, this), [fatto](QKeychain::Job* job) {
            // An entry that was not there is already the wanted result, so it counts as success.
            const bool ok = job && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
            fatto(ok ? QString() : non_salvata);
        });
    }
    auto* scrittura = new QKeychain::WritePasswordJob(identificatore, this);
    // The text must be in place before avvia(), which starts the job.
    scrittura->setTextData(password);
    avvia(scrittura, [fatto](QKeychain::Job* job) {
        fatto(job && job->error() == QKeychain::NoError ? QString() : non_salvata);
    });
}

}  // namespace orvena::desktop
