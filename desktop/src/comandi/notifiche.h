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
    // Asked once per process: whether a service answers, or the error text of the query.
    std::optional<Esito> permesso_;
};

}  // namespace orvena::desktop
