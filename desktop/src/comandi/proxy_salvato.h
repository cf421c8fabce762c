#pragma once
// The proxy the user chose, kept normalised in proxy.txt and applied at the next start.
#include "comandi/esito.h"

#include <QString>
#include <optional>

namespace orvena::desktop {

class ProxySalvato {
public:
    explicit ProxySalvato(QString cartella_dati);

    // The saved address when the file exists and still passes the rules.
    std::optional<QString> leggi() const;
    Esito attuale() const;          // display form or null
    Esito imposta(const QJsonValue& url);

private:
    QString file() const;
    QString cartella_;
};

// Applies a normalised address to the process's network proxy (the web view reads it
// when its first page is created). False when it cannot be used.
bool applica_proxy(const QString& normalizzato);

}  // namespace orvena::desktop
