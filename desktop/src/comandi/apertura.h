#pragma once
// Handing links and files to the desktop's default handlers (xdg-open and friends).
#include "comandi/esito.h"

#include <QUrl>

namespace orvena::desktop {

class Apertura {
public:
    virtual ~Apertura() = default;
    virtual bool apri(const QUrl& url);

    // The rules for a link leaving the program: absolute, http(s)/mailto/tel, and no user
    // information (https://bank@evil.example shows "bank" where a reader looks for the host).
    static Esito controlla_link(const QString& testo);
    Esito apri_link(const QString& testo);
};

}  // namespace orvena::desktop
