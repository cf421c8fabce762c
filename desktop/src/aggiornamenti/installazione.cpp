#include "aggiornamenti/installazione.h"

#include "cripto/hash.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvena::desktop {
namespace {

constexpr int attesa_massima_ms = 60000;

QString errore_di_sistema(const QString& cosa) { return cosa + ": " + QString::fromLocal8Bit(std::strerror(errno)); }

// The new program's file while it arrives: removed unless it becomes the program.
struct FileNuovo {
    int fd = -1;
    std::string percorso;
    qint64 scritti = 0;
    cripto::Blake2b512 hash;

    ~FileNuovo() {
        if (fd >= 0) ::close(fd);
        if (!percorso.empty()) ::unlink(percorso.c_str());
    }

    QString apri(const QString& programma) {
        std::string modello = (QFileInfo(programma).absolutePath() + "/.orvena-chat-nuova-XXXXXX").toStdString();
        fd = ::mkstemp(modello.data());
        if (fd < 0) return errore_di_sistema(QStringLiteral("file temporaneo"));
        percorso = modello;
        return {};
    }

    QString scrivi(const QByteArray& dati) {
        if (scritti + dati.size() > rilascio_massimo) return QStringLiteral("file troppo grande");
        hash.update(cripto::as_bytes({dati.constData(), static_cast<std::size_t>(dati.size())}));
        for (qsizetype fatto = 0; fatto < dati.size();) {
            const auto n = ::write(fd, dati.constData() + fatto, static_cast<std::size_t>(dati.size() - fatto));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return errore_di_sistema(QStringLiteral("scrittura"));
            fatto += n;
        }
        scritti += dati.size();
        return {};
    }

    // With the program's permissions, on disk, and then under the program's name.
    QString sostituisci(const QString& programma) {
        const std::string destinazione = programma.toStdString();
        struct stat st {};
        if (::stat(destinazione.c_str(), &st) != 0) return errore_di_sistema(QStringLiteral("programma"));
        if (::fchmod(fd, st.st_mode & 07777) != 0 || ::fsync(fd) != 0)
            return errore_di_sistema(QStringLiteral("file nuovo"));
        ::close(fd);
        fd = -1;
        if (::rename(percorso.c_str(), destinazione.c_str()) != 0) return errore_di_sistema(QStringLiteral("sostituzione"));
        percorso.clear();
        return {};
    }
};

}  // namespace

void Installazione::esegui(const QUrl& url, const FirmaVerificata& firma, const QString& programma,
                           std::function<void(QString)> fatto) {
    auto nuovo = std::make_shared<FileNuovo>();
    if (auto e = nuovo->apri(programma); !e.isEmpty()) return fatto(e);

    QNetworkRequest richiesta(url);
    richiesta.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    richiesta.setMaximumRedirectsAllowed(5);
    richiesta.setTransferTimeout(attesa_massima_ms);
    QNetworkReply* risposta = rete_.get(richiesta);
    auto errore = std::make_shared<QString>();
    const auto interrompi = [risposta, errore](QString testo) {
        if (errore->isEmpty()) *errore = std::move(testo);
        risposta->abort();
    };
    // A redirect, too, must stay on https.
    connect(risposta, &QNetworkReply::redirected, this, [risposta, interrompi](const QUrl& verso) {
        if (url_scaricamento_valido(verso)) emit risposta->redirectAllowed();
        else interrompi(QStringLiteral("reindirizzamento non sicuro: ") + verso.toString());
    });
    connect(risposta, &QNetworkReply::metaDataChanged, this, [risposta, interrompi] {
        const auto lunghezza = risposta->header(QNetworkRequest::ContentLengthHeader);
        if (lunghezza.isValid() && lunghezza.toLongLong() > rilascio_massimo) interrompi(QStringLiteral("file troppo grande"));
    });
    connect(risposta, &QNetworkReply::readyRead, this, [risposta, nuovo, interrompi] {
        if (auto e = nuovo->scrivi(risposta->readAll()); !e.isEmpty()) interrompi(e);
    });
    connect(risposta, &QNetworkReply::finished, this, [risposta, nuovo, errore, firma, programma, fatto] {
        risposta->deleteLater();
        if (!errore->isEmpty()) return fatto(*errore);
        if (risposta->error() != QNetworkReply::NoError) return fatto(risposta->errorString());
        const int stato = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (stato != 200) return fatto(QStringLiteral("risposta %1 dal server degli aggiornamenti").arg(stato));
        if (auto e = nuovo->scrivi(risposta->readAll()); !e.isEmpty()) return fatto(e);
        if (!cripto::verifica_file_rilascio(firma.chiave, firma.firma, nuovo->hash.finish()))
            return fatto(QStringLiteral("la firma non corrisponde al file scaricato"));
        fatto(nuovo->sostituisci(programma));
    });
}

}  // namespace orvena::desktop
