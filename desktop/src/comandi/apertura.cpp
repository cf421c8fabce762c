/*
 * Checks a link text against fixed rules and hands the accepted form to QDesktopServices, so text
 * that breaks a rule ends as an error and nothing is opened.
 */
#include "comandi/apertura.h"

#include <QDesktopServices>

namespace orvena::desktop {

bool Apertura::apri(const QUrl& url) { return QDesktopServices::openUrl(url); }

Esito Apertura::controlla_link(const QString& testo) {
    const QUrl url(testo, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return Esito::errore_(QStringLiteral("Collegamento non valido."));
    const QString schema = url.scheme();
    if (schema != "http" && schema != "https" && schema != "mailto" && schema != "tel")
        return Esito::errore_(QStringLiteral("Schema del collegamento non consentito."));
    if (!url.userInfo().isEmpty()) return Esito::errore_(QStringLiteral("Collegamento non valido."));
    if ((schema == "http" || schema == "https") && url.host().isEmpty())
        return Esito::errore_(QStringLiteral("Collegamento non valido."));
    return Esito::valore_(url.toString(QUrl::FullyEncoded));
}

Esito Apertura::apri_link(const QString& testo) {
    auto controllo = controlla_link(testo);
    if (!controllo.ok) return controllo;
    if (!apri(QUrl(controllo.valore.toString(), QUrl::StrictMode)))
        return Esito::errore_(QStringLiteral("Apertura del collegamento: nessun programma l’ha aperto"));
    return Esito::valore_(QJsonValue::Null);
}

}  // namespace orvena::desktop
