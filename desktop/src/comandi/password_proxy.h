#pragma once
// The proxy's password in the Secret Service, so that proxy.txt holds only the rest.
// Every call ends, with a time-out, because a locked keyring can leave one hanging.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace QKeychain {
class Job;
}

namespace orvena::desktop {

class PasswordProxy : public QObject {
public:
    explicit PasswordProxy(int limite_ms = 15000, QObject* genitore = nullptr);

    // The password, or nullopt when there is none or the keyring does not answer.
    void leggi(std::function<void(std::optional<QString>)> fatto);
    // Stores the password, or removes it when empty; answers an error text, empty on success.
    void scrivi(const QString& password, std::function<void(QString)> fatto);

private:
    void avvia(QKeychain::Job* job, std::function<void(QKeychain::Job*)> fatto);

    int limite_ms_;
};

}  // namespace orvena::desktop
