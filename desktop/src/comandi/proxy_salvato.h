#pragma once
// The proxy the user chose: the normalised address without its password in proxy.txt,
// the password in the Secret Service. Applied at the next start.
#include "comandi/esito.h"
#include "comandi/password_proxy.h"

#include <QString>
#include <functional>
#include <optional>

class QAuthenticator;

namespace orvena::desktop {

class ProxySalvato {
public:
    explicit ProxySalvato(QString cartella_dati);

    // Applies the saved proxy to the process and reads its password from the keyring, then
    // calls pronto: the page must not load before, or its first requests would meet the
    // proxy's challenge without the password.
    void prepara(std::function<void()> pronto);
    // The password of the proxy in use, for the web view's authentication request.
    void credenziali(const QString& host, QAuthenticator* autenticatore) const;

    Esito attuale() const;  // display form or null
    // What imposta would save: the normalised address, null for removal, or the rule's error.
    Esito controlla(const QJsonValue& url) const;
    void imposta(const QJsonValue& url, Rispondi rispondi);

private:
    std::optional<QString> leggi() const;
    QString file() const;
    Esito scrivi_file(const std::string& indirizzo);
    Esito togli_file();

    QString cartella_;
    PasswordProxy password_;
    bool password_salvata_ = false;  // the keyring holds one for the saved address
    QString host_in_uso_, utente_in_uso_, password_in_uso_;
};

// Applies a normalised address, without its credentials, to the process's network proxy.
// False when it cannot be used.
bool applica_proxy(const QString& normalizzato);

}  // namespace orvena::desktop
