#pragma once
// Link previews for the composer: the page cannot read other sites, so the host fetches
// the page (short time-out, size cap, no cookies, no cache), reads its tags and turns its
// image into a small inline JPEG. The core then checks the result like any rich content.
#include "comandi/esito.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace orvena::desktop {

class AnteprimaLink : public QObject {
public:
    explicit AnteprimaLink(QObject* genitore = nullptr);

    // Answers {titolo, descrizione, sito, immagine?} or an Italian error.
    void chiedi(const QString& url, Rispondi rispondi);

private:
    struct Scaricato {
        QByteArray dati;
        QUrl indirizzo;  // after redirects
        QByteArray tipo;  // Content-Type as sent
        QString errore;
    };
    // Reads at most `massimo` bytes; `tronca` keeps the first part of a longer body instead
    // of failing (a page's head is at its start).
    void scarica(const QUrl& url, qint64 massimo, bool tronca, std::function<void(Scaricato)> fatto);

    QNetworkAccessManager rete_;
};

// A picture of any format Qt reads, as "data:image/jpeg;base64,..." small enough for a
// message; nullopt when it cannot be read.
std::optional<QString> immagine_in_linea(const QByteArray& dati);

}  // namespace orvena::desktop
