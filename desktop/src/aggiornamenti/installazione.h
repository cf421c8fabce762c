#pragma once
// Puts a signed release in place of the running program: downloads it beside the program
// (never whole in memory), checks the signature over its bytes, and only then renames it
// over the program in one step, so the file is always either the old or the new program.
#include "regole/rilascio.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvena::desktop {

inline constexpr qint64 rilascio_massimo = qint64(1) << 30;

class Installazione : public QObject {
public:
    explicit Installazione(QNetworkAccessManager& rete, QObject* genitore = nullptr)
        : QObject(genitore), rete_(rete) {}

    // fatto gets an Italian error text, empty once the new program is in place.
    void esegui(const QUrl& url, const FirmaVerificata& firma, const QString& programma,
                std::function<void(QString)> fatto);

private:
    QNetworkAccessManager& rete_;
};

}  // namespace orvena::desktop
