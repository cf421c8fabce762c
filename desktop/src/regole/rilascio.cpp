/*
 * Reads an update manifest into a release, then checks that release's signature against a public
 * key. Both steps return either their result or an error text, and exceptions from the crypto code
 * are turned into such texts. The manifest is only parsed in the first step; its version is tied
 * to the signature in the second, through the signed comment.
 */
#include "regole/rilascio.h"

#include "cripto/encoding.h"
#include "regole/versione.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvena::desktop {
namespace {

constexpr std::size_t firma_massima = 4096;

std::string decodifica(std::string_view base64) {
    const auto b = cripto::from_base64(base64);
    return {b.begin(), b.end()};
}

}  // namespace

std::variant<Rilascio, QString> leggi_manifesto(const QByteArray& json, const QString& piattaforma) {
    // The size limit is applied before parsing, so an oversized manifest costs no JSON work.
    if (json.size() > manifesto_massimo) return QStringLiteral("manifesto troppo grande");
    QJsonParseError errore;
    const auto doc = QJsonDocument::fromJson(json, &errore);
    if (!doc.isObject()) return QStringLiteral("manifesto non valido: ") + errore.errorString();
    const auto radice = doc.object();
    Rilascio r;
    r.versione = radice.value("version").toString().toStdString();
    // Comparing the version with itself serves as a format check: an empty result refuses the
    // manifest.
    if (!confronta_versioni(r.versione, r.versione)) return QStringLiteral("versione del manifesto non valida");
    auto fonte = radice;
    // Either key at the top level selects the top level for both, so a url there is not combined
    // with a signature from platforms.
    if (!radice.contains("url") && !radice.contains("signature")) {
        fonte = radice.value("platforms").toObject().value(piattaforma).toObject();
        if (fonte.isEmpty()) return QStringLiteral("il manifesto non offre nulla per ") + piattaforma;
    }
    const QString url = fonte.value("url").toString(), firma = fonte.value("signature").toString();
    if (url.isEmpty() || firma.isEmpty()) return QStringLiteral("url o firma mancanti nel manifesto");
    r.url = QUrl(url, QUrl::StrictMode);
    if (!url_scaricamento_valido(r.url)) return QStringLiteral("indirizzo di scaricamento non sicuro: ") + url;
    // Measured on the base64 text, before decoding.
    if (static_cast<std::size_t>(firma.size()) > firma_massima) return QStringLiteral("firma troppo grande");
    try {
        r.firma = decodifica(firma.toStdString());
    } catch (const cripto::CryptoError&) {
        return QStringLiteral("firma del manifesto non in base64");
    }
    return r;
}

bool url_scaricamento_valido(const QUrl& url) {
    // A user name or password in the address is refused for https as well as http.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (url.scheme() == "https") return true;
    // A host name that is not an IP address gives a null QHostAddress, which is not loopback;
    // hence the separate test for localhost.
    return url.scheme() == "http" &&
           (url.host().compare("localhost", Qt::CaseInsensitive) == 0 || QHostAddress(url.host()).isLoopback());
}

std::variant<FirmaVerificata, QString> firma_del_rilascio(const std::string& chiave_base64,
                                                          const Rilascio& rilascio, const QString& piattaforma) {
    if (chiave_base64.empty()) return QStringLiteral("questa build non ha la chiave per verificare gli aggiornamenti");
    try {
        const auto chiave = cripto::leggi_chiave_rilascio(decodifica(chiave_base64));
        auto firma = cripto::verifica_firma_rilascio(chiave, rilascio.firma);
        const std::string atteso = "orvena-chat " + rilascio.versione + " " + piattaforma.toStdString();
        // The whole comment must be equal, so a valid signature for another version or platform is
        // refused.
        if (firma.commento != atteso)
            return QStringLiteral("la firma è di un altro rilascio (") + QString::fromStdString(firma.commento) + ")";
        return FirmaVerificata{chiave, std::move(firma)};
    } catch (const cripto::CryptoError& e) {
        // Reached for a bad key as well as a bad signature, since both are read inside the try.
        return QStringLiteral("firma non valida: ") + e.what();
    }
}

}  // namespace orvena::desktop
