#pragma once
// The page's files compiled into the program, Brotli-compressed, and how they are served.
#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <string_view>

namespace orvena::desktop {

struct FileIncorporato {
    std::string_view percorso;  // with a leading slash
    std::span<const unsigned char> compresso;
    size_t dimensione;
};

// Generated at build time from app/chat/www-desktop.
const std::span<const FileIncorporato> file_incorporati();

struct FileServito {
    QString percorso;
    QByteArray contenuto;
    QByteArray tipo;  // MIME type
};

// The file for a request path: the path itself, then with ".html", then "/index.html";
// anything else gets index.html.
std::optional<FileServito> file_per_percorso(std::string_view percorso);

QByteArray tipo_mime(std::string_view percorso);

}  // namespace orvena::desktop
