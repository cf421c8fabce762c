#pragma once
// System notifications through the freedesktop notification service on the session bus.
#include "comandi/esito.h"

#include <optional>

namespace orvena::desktop {

class Notifiche {
public:
    Esito mostra(const QString& titolo, const QString& testo, const QString& chat);

    // Body text for a service that may read markup: no tags, entities escaped.
    static QString corpo_sicuro(const QString& testo);

private:
    // A service that answered once is taken as there; one that did not is asked again,
    // at most every few seconds (at login it may start after the app).
    bool disponibile_ = false;
    std::optional<Esito> ultimo_errore_;
    qint64 prossimo_tentativo_ms_ = 0;
};

}  // namespace orvena::desktop
