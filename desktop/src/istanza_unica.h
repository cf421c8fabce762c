#pragma once
// One running instance per user: a second start hands its command line to the first
// over a local socket and ends.
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace orvena::desktop {

class IstanzaUnica : public QObject {
    Q_OBJECT
public:
    explicit IstanzaUnica(QObject* genitore = nullptr);

    // True when another instance took the command line: this process should end.
    bool consegna_alla_prima(const QStringList& argomenti);
    // Becomes the first instance. False (with the reason) when the socket cannot be made.
    bool diventa_prima(QString* errore);

signals:
    void argomenti_ricevuti(const QStringList& argomenti);

private:
    QString nome_;
    QLocalServer server_;
};

}  // namespace orvena::desktop
