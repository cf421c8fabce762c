#include "regole/base64.h"

#include <QByteArray>

namespace orvena::desktop {

std::optional<std::string> decodifica_base64_canonica(std::string_view testo) {
    const QByteArray in = QByteArray::fromRawData(testo.data(), static_cast<qsizetype>(testo.size()));
    auto risultato = QByteArray::fromBase64Encoding(in, QByteArray::AbortOnBase64DecodingErrors);
    // Qt forgives missing padding and stray low bits; encoding back must give the same text.
    if (!risultato || risultato.decoded.toBase64() != in) return std::nullopt;
    return risultato.decoded.toStdString();
}

std::string codifica_base64(std::string_view dati) {
    return QByteArray::fromRawData(dati.data(), static_cast<qsizetype>(dati.size())).toBase64().toStdString();
}

}  // namespace orvena::desktop
