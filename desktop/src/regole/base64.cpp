#include "regole/base64.h"

namespace orvena::desktop {

namespace {

QByteArray vista(std::string_view testo) {
    return QByteArray::fromRawData(testo.data(), static_cast<qsizetype>(testo.size()));
}

}  // namespace

std::optional<QByteArray> decodifica_base64_canonica(const QByteArray& testo) {
    auto risultato = QByteArray::fromBase64Encoding(testo, QByteArray::AbortOnBase64DecodingErrors);
    // Qt forgives missing padding and stray low bits; encoding back must give the same text.
    if (!risultato || risultato.decoded.toBase64() != testo) return std::nullopt;
    return std::move(risultato.decoded);
}

std::optional<std::string> decodifica_base64_canonica(std::string_view testo) {
    auto dati = decodifica_base64_canonica(vista(testo));
    if (!dati) return std::nullopt;
    return dati->toStdString();
}

std::string codifica_base64(std::string_view dati) { return vista(dati).toBase64().toStdString(); }

}  // namespace orvena::desktop
