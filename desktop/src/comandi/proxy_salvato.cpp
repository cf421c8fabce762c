/*
 * Keeps the proxy address in proxy.txt and its password in the keyring, and applies them at
 * start-up. prepara() must run before the web engine starts: it sets the process's proxy and
 * remembers the host, user and password in use, which credenziali() later gives to that proxy
 * alone. imposta() saves a change for the next start and leaves those in-use values as they are.
 * controlla() holds the rules for a new address, and imposta() runs it again before it writes
 * anything.
 */
#include "comandi/proxy_salvato.h"

#include "regole/proxy.h"

#include <QAuthenticator>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSaveFile>

#include <iostream>

namespace orvena::desktop {
namespace {

// The web engine has no SOCKS5 authentication: such a proxy could never connect.
const QString socks_con_credenziali = QStringLiteral(
    "Orvena Chat non può usare un proxy SOCKS5 con nome utente o password: usa un proxy http:// oppure un SOCKS5 "
    "senza credenziali.");

// Works on the address as typed, password included. The error is not looked at here because
// imposta() calls this only after controlla() has accepted the same value.
std::optional<PartiProxy> parti_di(const QJsonValue& url) {
    auto esito = normalizza_proxy(url.toString().toStdString());
    return parti_proxy(esito.indirizzo);
}

QString visibile(PartiProxy parti, bool password) {
    // The saved address carries no password, so when one is known to exist an "x" takes its place
    // and the displayed form can show that there is one, without the real text being needed.
    if (password && parti.password.empty()) parti.password = "x";
    return QString::fromStdString(forma_visibile(indirizzo_di(parti, true)));
}

}  // namespace

ProxySalvato::ProxySalvato(QString cartella_dati) : cartella_(std::move(cartella_dati)) {}

QString ProxySalvato::file() const { return QDir(cartella_).filePath("proxy.txt"); }

std::optional<QString> ProxySalvato::leggi() const {
    QFile f(file());
    // With an empty folder the path would be just "proxy.txt" in the current directory, so that
    // case is refused before opening. A missing, empty or malformed file reads as no proxy.
    if (cartella_.isEmpty() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    auto esito = normalizza_proxy(f.readAll().toStdString());
    if (esito.vuoto || !esito.errore.empty()) return std::nullopt;
    return QString::fromStdString(esito.indirizzo);
}

// pronto is called once on each path: immediately, or after the keyring answers or times out when
// a user name has no password in the file. The callbacks capture this, so the object has to
// outlive them.
void ProxySalvato::prepara(std::function<void()> pronto) {
    auto salvato = leggi();
    auto parti = salvato ? parti_proxy(salvato->toStdString()) : std::nullopt;
    if (!parti) return pronto();
    // The engine reads the process's proxy once, when it starts: it is set here, before the
    // event loop runs. The password is not part of it; it answers the proxy's challenge.
    const QString senza = QString::fromStdString(indirizzo_di(*parti, false));
    if (!applica_proxy(senza)) std::cerr << "Proxy salvato non valido: " << senza.toStdString() << std::endl;
    // Taken from the proxy applied at this start. A later imposta() changes the file but not
    // these, so the running proxy keeps getting its own credentials.
    host_in_uso_ = QString::fromStdString(parti->host);
    utente_in_uso_ = QString::fromStdString(parti->utente);
    if (!parti->password.empty()) {
        // A file written before passwords went to the keyring: move it there.
        password_in_uso_ = QString::fromStdString(parti->password);
        password_salvata_ = true;
        password_.scrivi(password_in_uso_, [this, senza](QString errore) {
            // The file loses its password only after the keyring has taken it. If that fails the
            // file stays as it was, and the next start tries the move again.
            if (errore.isEmpty()) scrivi_file(senza.toStdString());
        });
        return pronto();
    }
    // Without a user name there is no password to look for, so start-up does not wait for the
    // keyring.
    if (parti->utente.empty()) return pronto();
    password_.leggi([this, pronto](std::optional<QString> password) {
        password_salvata_ = password.has_value();
        // When the keyring gives nothing the password stays empty and start-up goes on;
        // credenziali() then fills in nothing.
        password_in_uso_ = password.value_or(QString());
        pronto();
    });
}

void ProxySalvato::credenziali(const QString& host, QAuthenticator* autenticatore) const {
    QString senza_parentesi = host;
    // An IPv6 host may arrive in brackets: "[::1]" loses the first character, then the last, and
    // is compared as "::1".
    if (senza_parentesi.startsWith('[') && senza_parentesi.endsWith(']')) senza_parentesi = senza_parentesi.mid(1).chopped(1);
    if (!autenticatore || utente_in_uso_.isEmpty() || password_in_uso_.isEmpty() ||
        senza_parentesi.compare(host_in_uso_, Qt::CaseInsensitive) != 0)
        return;  // left empty, the request fails instead of asking anybody
    autenticatore->setUser(utente_in_uso_);
    autenticatore->setPassword(password_in_uso_);
}

// Reads the file, not the values in use, so after a change it shows the proxy of the next start.
// An absent or unreadable one answers null.
Esito ProxySalvato::attuale() const {
    auto salvato = leggi();
    auto parti = salvato ? parti_proxy(salvato->toStdString()) : std::nullopt;
    if (!parti) return Esito::valore_(QJsonValue::Null);
    return Esito::valore_(visibile(*parti, password_salvata_));
}

Esito ProxySalvato::controlla(const QJsonValue& url) const {
    const QString testo = url.isString() ? url.toString() : QString();
    // Null is a valid outcome here, distinct from an error: it tells the caller to remove the
    // proxy.
    if (url.isNull() || url.isUndefined() || testo.trimmed().isEmpty()) return Esito::valore_(QJsonValue::Null);
    auto esito = normalizza_proxy(testo.toStdString());
    if (!esito.errore.empty()) return Esito::errore_(QString::fromStdString(esito.errore));
    auto parti = parti_proxy(esito.indirizzo);
    if (!parti) return Esito::errore_(QStringLiteral("Indirizzo del proxy non valido"));
    if (parti->schema == "socks5" && !parti->utente.empty()) return Esito::errore_(socks_con_credenziali);
    if (cartella_.isEmpty()) return Esito::errore_(QStringLiteral("Cartella dei dati dell'app: cartella non trovata"));
    // The flag is false because a new address speaks for itself: a password saved for the previous
    // proxy must not appear as part of it.
    return Esito::valore_(visibile(*parti, false));
}

void ProxySalvato::imposta(const QJsonValue& url, Rispondi rispondi) {
    Esito controllo = controlla(url);
    if (!controllo.ok) return rispondi(std::move(controllo));
    // Parsed again from url because controllo.valore is only the form for display and cannot be
    // relied on for the password.
    auto parti = controllo.valore.isNull() ? std::nullopt : parti_di(url);
    if (!parti) {
        Esito tolto = togli_file();
        // The password goes only once the file is gone; if the file cannot be removed, the saved
        // proxy keeps its password. The answer does not wait for the keyring.
        if (tolto.ok) {
            password_salvata_ = false;
            password_.scrivi({}, [](QString) {});  // a password left behind is only a stale secret
        }
        return rispondi(std::move(tolto));
    }
    if (parti->password.empty()) {
        password_.scrivi({}, [](QString) {});
        Esito scritto = scrivi_file(indirizzo_di(*parti, false));
        if (!scritto.ok) return rispondi(std::move(scritto));
        password_salvata_ = false;
        return rispondi(Esito::valore_(visibile(*parti, false)));
    }
    // The password first: a file naming a user whose password was not kept would fail later.
    password_.scrivi(QString::fromStdString(parti->password), [this, p = *parti, rispondi](QString errore) {
        if (!errore.isEmpty()) return rispondi(Esito::errore_(errore));
        // Written without the password, which by now is in the keyring.
        Esito scritto = scrivi_file(indirizzo_di(p, false));
        if (!scritto.ok) return rispondi(std::move(scritto));
        password_salvata_ = true;
        rispondi(Esito::valore_(visibile(p, true)));
    });
}

Esito ProxySalvato::togli_file() {
    QFile f(file());
    // A file that does not exist counts as removed, so removing twice succeeds.
    if (f.exists() && !f.remove()) return Esito::errore_(QStringLiteral("File del proxy: ") + f.errorString());
    return Esito::valore_(QJsonValue::Null);
}

Esito ProxySalvato::scrivi_file(const std::string& indirizzo) {
    if (!QDir().mkpath(cartella_))
        return Esito::errore_(QStringLiteral("File del proxy: impossibile creare ") + cartella_);
    // QSaveFile writes to a temporary file and replaces the real one at commit(), so a failed or
    // interrupted write leaves the previous address intact.
    QSaveFile f(file());
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::fromStdString(indirizzo)) < 0 || !f.commit())
        return Esito::errore_(QStringLiteral("File del proxy: ") + f.errorString());
    return Esito::valore_(QJsonValue::Null);
}

// Answers false, with the current proxy unchanged, when the address cannot be split or its port is
// not a number.
bool applica_proxy(const QString& normalizzato) {
    auto parti = parti_proxy(normalizzato.toStdString());
    if (!parti) return false;
    bool ok = false;
    const int porta = QString::fromStdString(parti->porta).toInt(&ok);
    if (!ok) return false;
    // Any scheme other than "http" is taken as SOCKS5. User and password are left out, since
    // credenziali() supplies them when the proxy asks.
    QNetworkProxy proxy(parti->schema == "http" ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
                        QString::fromStdString(parti->host), static_cast<quint16>(porta));
    QNetworkProxy::setApplicationProxy(proxy);
    return true;
}

}  // namespace orvena::desktop
