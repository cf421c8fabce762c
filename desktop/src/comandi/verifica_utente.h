#pragma once
// "Is this the user?" on Linux: polkit with the app's own action, whose default is the
// user's own password through the desktop's polkit agent. Never answered by the app itself.
#include "comandi/esito.h"

#include <QObject>

namespace orvena::desktop {

inline constexpr const char* azione_sblocca = "eu.orvena.chat.sblocca";

class VerificaUtente : public QObject {
public:
    explicit VerificaUtente(QObject* genitore = nullptr) : QObject(genitore) {}
    // {disponibile, motivo}: whether polkit can ask at all (the action installed, polkit
    // running); asks nothing of the user.
    void disponibile(Rispondi rispondi);
    // true when polkit says yes after asking; false when refused or dismissed; an error
    // when nobody can ask (no agent, no polkit).
    void verifica(Rispondi rispondi);

private:
    void pkcheck(bool interazione, std::function<void(int codice, QString errore)> fine);
};

}  // namespace orvena::desktop
