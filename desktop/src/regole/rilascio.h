// What the update server offers, and what the release signer signed: the manifest's
// fields, and the release named inside the signature ("orvena-chat <version> <platform>"
// as the trusted comment), so that a manifest cannot relabel an older signed build.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <string>
#include <variant>

#include "cripto/firma_rilascio.h"

namespace orvena::desktop {

inline constexpr qsizetype manifesto_massimo = 64 * 1024;

struct Rilascio {
    std::string versione;
    QUrl url;
    std::string firma;  // the signature file's text (the manifest carries its base64)
};

// version, and url and signature at the top level or under platforms[piattaforma].
// An Italian error text for a manifest that does not hold them.
std::variant<Rilascio, QString> leggi_manifesto(const QByteArray& json, const QString& piattaforma);

// Downloads go over https only; plain http only to this computer (a local update server).
bool url_scaricamento_valido(const QUrl& url);

struct FirmaVerificata {
    cripto::ChiaveRilascio chiave;
    cripto::FirmaRilascio firma;  // its file's digest is still to be checked
};

// The signature checked with the key (the base64 of its public-key file), and the release
// it names compared with the manifest's version and this platform.
std::variant<FirmaVerificata, QString> firma_del_rilascio(const std::string& chiave_base64,
                                                          const Rilascio& rilascio, const QString& piattaforma);

}  // namespace orvena::desktop
