#pragma once
// The archive key in the Secret Service: read it, or create it when (and only when) the
// store says there is no such entry. Calls are serialised and each has a time-out, because
// a locked or missing keyring can leave a call hanging.
#include "comandi/esito.h"

#include <QObject>
#include <deque>

namespace orvena::desktop {

class ChiaveArchivio : public QObject {
public:
    explicit ChiaveArchivio(int limite_ms = 15000, QObject* genitore = nullptr);
    void chiedi(Rispondi rispondi);

private:
    void prossima();
    void leggi();
    void verifica_sbloccato();
    void crea();
    void fine(Esito esito);

    int limite_ms_;
    std::deque<Rispondi> coda_;
    bool in_corso_ = false;
    // A write that timed out may or may not have stored a key: later calls must not
    // create another one over it.
    bool incerto_ = false;
    int giro_ = 0;
};

}  // namespace orvena::desktop
