#include "comandi/anteprima_link.h"

#include "identita.h"
#include "regole/pagina_web.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QPainter>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace orvena::desktop {
namespace {

constexpr qint64 massimo_pagina = 1024 * 1024;
constexpr qint64 massimo_immagine = 5 * 1024 * 1024;
constexpr int attesa_ms = 10000;
// What the core keeps inline for a link image, "data:" prefix included.
constexpr qsizetype massimo_data_url = 150000;

const QString non_disponibile = QStringLiteral("Anteprima non disponibile");

QString tipo_di(const QByteArray& content_type) { return QString::fromLatin1(content_type.split(';').first()).trimmed().toLower(); }

QByteArray charset_di(const QByteArray& content_type) {
    for (const QByteArray& parte : content_type.split(';')) {
        const QByteArray p = parte.trimmed();
        if (p.toLower().startsWith("charset=")) return p.mid(8).trimmed().replace('"', "");
    }
    return {};
}

QJsonObject in_json(const DatiPagina& d) {
    return {{"titolo", d.titolo}, {"descrizione", d.descrizione}, {"sito", d.sito}};
}

}  // namespace

std::optional<QString> immagine_in_linea(const QByteArray& dati) {
    QBuffer sorgente;
    sorgente.setData(dati);
    QImageReader lettore(&sorgente);
    lettore.setAutoTransform(true);
    // A tiny file can claim a huge picture; refuse before decoding it.
    const QSize dichiarata = lettore.size();
    if (!dichiarata.isValid() || qint64(dichiarata.width()) * dichiarata.height() > 40'000'000) return std::nullopt;
    QImage immagine = lettore.read();
    if (immagine.isNull()) return std::nullopt;
    // JPEG has no transparency: lay the picture on white.
    QImage piatta(immagine.size(), QImage::Format_RGB32);
    piatta.fill(Qt::white);
    {
        QPainter pittore(&piatta);
        pittore.drawImage(0, 0, immagine);
    }
    struct Passo {
        int lato;
        int qualita;
    };
    for (const Passo p : {Passo{480, 75}, Passo{320, 60}, Passo{200, 50}}) {
        const QImage piccola = piatta.width() > p.lato || piatta.height() > p.lato
                                   ? piatta.scaled(p.lato, p.lato, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   : piatta;
        QByteArray jpeg;
        QBuffer uscita(&jpeg);
        uscita.open(QIODevice::WriteOnly);
        if (!piccola.save(&uscita, "JPEG", p.qualita)) return std::nullopt;
        QString url = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
        if (url.size() <= massimo_data_url) return url;
    }
    return std::nullopt;
}

AnteprimaLink::AnteprimaLink(QObject* genitore) : QObject(genitore), rete_(this) {}

void AnteprimaLink::scarica(const QUrl& url, qint64 massimo, bool tronca, std::function<void(Scaricato)> fatto) {
    QNetworkRequest richiesta(url);
    // Nothing of the user's travels with the request and nothing of the site stays.
    richiesta.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    richiesta.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    richiesta.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    richiesta.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    richiesta.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    richiesta.setMaximumRedirectsAllowed(5);
    richiesta.setTransferTimeout(attesa_ms);
    richiesta.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("OrvenaChat/%1 (anteprima link)").arg(versione));
    richiesta.setRawHeader("Accept-Language", "it,en;q=0.8");

    QNetworkReply* risposta = rete_.get(richiesta);
    auto letti = std::make_shared<Scaricato>();
    auto troppo = std::make_shared<bool>(false);
    QTimer::singleShot(attesa_ms, risposta, [risposta] { risposta->abort(); });
    connect(risposta, &QNetworkReply::readyRead, risposta, [risposta, letti, troppo, massimo] {
        letti->dati += risposta->read(massimo + 1 - letti->dati.size());
        if (letti->dati.size() > massimo) {
            *troppo = true;
            risposta->abort();
        }
    });
    connect(risposta, &QNetworkReply::finished, this, [risposta, letti, troppo, massimo, tronca, fatto] {
        risposta->deleteLater();
        letti->indirizzo = risposta->url();
        letti->tipo = risposta->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (*troppo && tronca) {
            letti->dati.truncate(massimo);
        } else if (*troppo) {
            letti->errore = non_disponibile + QStringLiteral(": contenuto troppo grande");
        } else if (risposta->error() == QNetworkReply::OperationCanceledError) {
            letti->errore = non_disponibile + QStringLiteral(": il sito non ha risposto in tempo");
        } else if (risposta->error() != QNetworkReply::NoError) {
            letti->errore = non_disponibile + QStringLiteral(": ") + risposta->errorString();
        } else {
            letti->dati += risposta->read(massimo + 1 - letti->dati.size());
            if (letti->dati.size() > massimo) {
                if (tronca) letti->dati.truncate(massimo);
                else letti->errore = non_disponibile + QStringLiteral(": contenuto troppo grande");
            }
        }
        fatto(std::move(*letti));
    });
}

void AnteprimaLink::chiedi(const QString& testo, Rispondi rispondi) {
    const QUrl url(testo, QUrl::StrictMode);
    if (testo.size() > 2000 || !url.isValid() || url.host().isEmpty() || (url.scheme() != "https" && url.scheme() != "http"))
        return rispondi(Esito::errore_(QStringLiteral("Indirizzo non valido")));
    QPointer<AnteprimaLink> io(this);
    scarica(url, massimo_pagina, true, [io, rispondi](Scaricato pagina) {
        if (!io) return;
        if (!pagina.errore.isEmpty()) return rispondi(Esito::errore_(pagina.errore));
        const QString tipo = tipo_di(pagina.tipo);
        if (tipo != "text/html" && tipo != "application/xhtml+xml")
            return rispondi(Esito::errore_(non_disponibile + QStringLiteral(" per questo tipo di contenuto")));
        auto lettura = QtConcurrent::run(leggi_pagina, pagina.dati, pagina.indirizzo, charset_di(pagina.tipo));
        lettura.then(io, [io, rispondi](DatiPagina d) {
            if (d.titolo.isEmpty() && d.descrizione.isEmpty() && d.immagine.isEmpty())
                return rispondi(Esito::errore_(non_disponibile + QStringLiteral(": la pagina non ha titolo né descrizione")));
            if (d.immagine.isEmpty()) return rispondi(Esito::valore_(in_json(d)));
            // Without its picture the preview still stands.
            io->scarica(d.immagine, massimo_immagine, false, [io, rispondi, d](Scaricato immagine) {
                if (!io) return;
                if (!immagine.errore.isEmpty()) return rispondi(Esito::valore_(in_json(d)));
                QtConcurrent::run(immagine_in_linea, immagine.dati).then(io, [rispondi, d](std::optional<QString> jpeg) {
                    QJsonObject r = in_json(d);
                    if (jpeg) r.insert("immagine", *jpeg);
                    rispondi(Esito::valore_(r));
                });
            });
        });
    });
}

}  // namespace orvena::desktop
