/*
 * Serves the page's files from the table built into the program. A request path is matched to an
 * entry through a chain of fallbacks, the entry is unpacked, and the MIME type is taken from its
 * name. Nothing is cached, so each request decompresses again and the caller owns the bytes.
 */
#include "incorporati/file_incorporati.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace orvena::desktop {
namespace {

const FileIncorporato* trova(std::string_view percorso) {
    auto tabella = file_incorporati();
    auto it = std::find_if(tabella.begin(), tabella.end(), [&](const auto& f) { return f.percorso == percorso; });
    return it == tabella.end() ? nullptr : &*it;
}

std::optional<QByteArray> decomprimi(const FileIncorporato& f) {
    QByteArray out(static_cast<qsizetype>(f.dimensione), Qt::Uninitialized);
    size_t n = f.dimensione;
    // n goes in as the room in the buffer and comes back as the bytes written, so data longer or
    // shorter than the recorded size gives no file.
    auto esito = BrotliDecoderDecompress(f.compresso.size(), f.compresso.data(), &n,
                                         reinterpret_cast<uint8_t*>(out.data()));
    if (esito != BROTLI_DECODER_RESULT_SUCCESS || n != f.dimensione) return std::nullopt;
    return out;
}

}  // namespace

QByteArray tipo_mime(std::string_view percorso) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> tipi{{
        {".html", "text/html;charset=utf-8"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".wav", "audio/wav"},
        {".txt", "text/plain;charset=utf-8"},
    }};
    for (const auto& [estensione, tipo] : tipi)
        if (percorso.ends_with(estensione)) return QByteArray(tipo.data(), static_cast<qsizetype>(tipo.size()));
    return "application/octet-stream";
}

std::optional<FileServito> file_per_percorso(std::string_view percorso) {
    std::string base(percorso);
    const FileIncorporato* f = trova(base);
    if (!f) f = trova(base + ".html");
    // One trailing slash is dropped first: "/guida/" tries "/guida/index.html", and "/" becomes
    // "/index.html".
    if (!f) f = trova((base.ends_with('/') ? base.substr(0, base.size() - 1) : base) + "/index.html");
    if (!f) f = trova("/index.html");
    if (!f) return std::nullopt;
    auto contenuto = decomprimi(*f);
    if (!contenuto) return std::nullopt;
    // Path and type come from the entry found, not the request: "/guida" served by "/guida.html"
    // is text/html.
    return FileServito{QString::fromUtf8(f->percorso.data(), static_cast<qsizetype>(f->percorso.size())),
                       std::move(*contenuto), tipo_mime(f->percorso)};
}

}  // namespace orvena::desktop
