/*
 * Saves an attachment that arrives as base64 into the Downloads folder and later opens it or shows
 * it there. The decoding and writing run on a pool thread; a continuation on the object's own
 * thread then records the canonical path in salvati_ and answers. apri_percorso canonicalises the
 * path it receives and accepts it only if that set holds it, so a save must have succeeded in this
 * process before an open can. The set lives in memory, so a file saved in an earlier run is
 * refused.
 */
#include "comandi/scaricati.h"

#include "comandi/apertura.h"
#include "regole/base64.h"
#include "regole/nome_sicuro.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvena::desktop {
namespace fs = std::filesystem;
namespace {

// The base64 length of the largest accepted file: 104857600 bytes make 34952534 groups of three,
// the last holding a single byte, and 34952534 * 4 = 139810136 characters.
constexpr qsizetype massimo_b64 = 139810136;
constexpr qsizetype massimo_byte = 104857600;
const QString troppo_grande = QStringLiteral("L’allegato supera il limite di 100 MB.");
const QString cartella_assente = QStringLiteral("Cartella dei download non disponibile.");
const QString prefisso_salvataggio = QStringLiteral("Salvataggio dell’allegato: ");
const QString prefisso_apertura = QStringLiteral("Apertura del percorso: ");

QString cartella_download() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

QString testo_sistema(int errore) { return QString::fromLocal8Bit(std::strerror(errore)); }

}  // namespace

// write() may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left; n = 0 succeeds without touching the descriptor. After false a part may already be in the
// file, so the callers remove it.
bool scrivi_tutto(int fd, const char* dati, size_t n) {
    while (n > 0) {
        ssize_t scritti = ::write(fd, dati, n);
        if (scritti < 0) {
            // A signal arrived before any byte was taken: the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        dati += scritti;
        n -= static_cast<size_t>(scritti);
    }
    return true;
}

std::variant<QByteArray, Esito> decodifica_allegato(const QString& b64) {
    // Checked before the conversion and the decoding, so an oversized text costs no further
    // copies.
    if (b64.size() > massimo_b64) return Esito::errore_(troppo_grande);
    // Anything outside Latin-1 becomes '?', which base64 refuses like any stray byte.
    auto dati = decodifica_base64_canonica(b64.toLatin1());
    if (!dati) return Esito::errore_(QStringLiteral("Contenuto dell’allegato non valido."));
    // The text limit alone is not exact: 139810136 characters without padding decode to 104857602
    // bytes, two over the limit.
    if (dati->size() > massimo_byte) return Esito::errore_(troppo_grande);
    return std::move(*dati);
}

// Touches no object state, so it can run on the worker thread. The loop tries one candidate name
// after another until the system creates a new file; a failure after that point removes the file
// again.
Esito salva_in_cartella(const fs::path& cartella, const QString& nome, const QByteArray& dati) {
    std::error_code ec;
    fs::create_directories(cartella, ec);
    if (ec) return Esito::errore_(prefisso_salvataggio + QString::fromStdString(ec.message()));
    // Needs an existing folder, hence after the creation. Resolving links here makes the returned
    // path equal to the one apri_percorso computes, which is how it is found in salvati_.
    const fs::path base = fs::canonical(cartella, ec);
    if (ec) return Esito::errore_(prefisso_salvataggio + QString::fromStdString(ec.message()));

    const std::string sicuro = nome_sicuro(nome.toStdString());
    for (std::uint32_t tentativo = 0;; ++tentativo) {
        const fs::path percorso = base / fs::path(nome_candidato(sicuro, tentativo));
        // O_EXCL makes the test for a free name and the creation one step, so two saves at once
        // cannot take the same name, and a symbolic link already there counts as taken. The mode
        // has no execute bit, and O_CLOEXEC keeps the descriptor out of programs started
        // meanwhile.
        const int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                // Stops before the counter wraps to 0 and the same names come round again.
                if (tentativo == UINT32_MAX) return Esito::errore_(QStringLiteral("Nessun nome disponibile per l’allegato."));
                continue;
            }
            if (errno == ENAMETOOLONG || errno == EILSEQ)
                return Esito::errore_(QStringLiteral("Percorso dell’allegato non rappresentabile."));
            return Esito::errore_(prefisso_salvataggio + testo_sistema(errno));
        }
        const bool scritto = scrivi_tutto(fd, dati.constData(), static_cast<size_t>(dati.size()));
        // Copied now because close() below may overwrite errno.
        const int errore_scrittura = errno;
        // Some file systems report a failed write only at close, so a failed close also counts as
        // a failed save.
        const bool chiuso = ::close(fd) == 0;
        if (!scritto || !chiuso) {
            ::unlink(percorso.c_str());
            return Esito::errore_(prefisso_salvataggio + testo_sistema(scritto ? errno : errore_scrittura));
        }
        return Esito::valore_(QString::fromStdString(percorso.string()));
    }
}

// Three tests, one match being enough: the suffix, the execute permission, then the MIME type. The
// suffix is what follows the last dot, in lower case, so "nota.txt.SH" counts as "sh".
bool eseguibile(const QString& percorso) {
    static const QStringList estensioni{
        "desktop", "sh",  "bash", "zsh", "csh", "ksh", "fish", "py",  "pl", "rb",  "php", "run",
        "bin",     "out", "elf",  "so",  "appimage", "jar", "exe", "msi", "bat", "cmd", "com", "scr",
        "ps1",     "vbs", "js",   "jse", "wsf", "lnk", "deb", "rpm", "flatpakref", "snap", "x86_64"};
    const QFileInfo info(percorso);
    if (estensioni.contains(info.suffix().toLower())) return true;
    if (info.isExecutable()) return true;
    static const QStringList tipi{"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                                  "application/x-desktop", "application/x-elf", "application/x-ms-dos-executable",
                                  "text/x-script", "application/x-java-archive"};
    // The default mode weighs the name and the contents, so a script with no telling suffix can
    // still be recognised; inherits() also accepts types derived from the listed ones.
    const auto tipo = QMimeDatabase().mimeTypeForFile(info);
    for (const auto& t : tipi)
        if (tipo.inherits(t)) return true;
    return false;
}

Scaricati::Scaricati(Apertura& apertura, QObject* genitore) : QObject(genitore), apertura_(apertura) {}

// Returns at once. The worker lambda holds copies of its inputs and not the object, so it can
// finish even if the object goes away first.
void Scaricati::salva_file(const QString& nome, const QString& b64, Rispondi rispondi) {
    const QString cartella = cartella_download();
    QPointer<Scaricati> io(this);
    auto lavoro = [nome, b64, cartella]() -> Esito {
        auto dati = decodifica_allegato(b64);
        if (auto* errore = std::get_if<Esito>(&dati)) return *errore;
        if (cartella.isEmpty()) return Esito::errore_(cartella_assente);
        return salva_in_cartella(cartella.toStdString(), nome, std::get<QByteArray>(dati));
    };
    auto futuro = QtConcurrent::run(lavoro);
    // With this as context the continuation runs in the object's thread, so salvati_ needs no
    // lock. The path is recorded before the answer goes out, because the page may ask to open it
    // straight away.
    futuro.then(this, [io, rispondi](Esito esito) {
        if (io && esito.ok) io->salvati_.insert(esito.valore.toString());
        rispondi(std::move(esito));
    });
}

namespace {

// The file manager's own "show this file": the freedesktop interface on the session bus.
bool mostra_nel_gestore(const QString& file) {
    QDBusInterface gestore("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           QDBusConnection::sessionBus());
    if (!gestore.isValid()) return false;
    // The call blocks this thread, so a file manager that does not answer holds it for three
    // seconds at most; the timeout then counts as an error and the caller falls back to opening
    // the folder.
    gestore.setTimeout(3000);
    return gestore.call("ShowItems", QStringList{QUrl::fromLocalFile(file).toString()}, QString()).type() !=
           QDBusMessage::ErrorMessage;
}

}  // namespace

// Each way out answers exactly once. The path must be absolute, exist, lie below Downloads and be
// in salvati_ before anything is opened.
void Scaricati::apri_percorso(const QString& percorso, bool apri, Rispondi rispondi) {
    if (!QFileInfo(percorso).isAbsolute())
        return rispondi(Esito::errore_(QStringLiteral("Serve un percorso assoluto nella cartella dei download.")));
    const QString cartella = cartella_download();
    if (cartella.isEmpty()) return rispondi(Esito::errore_(cartella_assente));
    std::error_code ec;
    const fs::path base = fs::canonical(cartella.toStdString(), ec);
    if (ec) return rispondi(Esito::errore_(prefisso_apertura + QString::fromStdString(ec.message())));
    // Resolves ".." and symbolic links before the comparison, and fails for a file deleted since
    // it was saved.
    const fs::path bersaglio = fs::canonical(percorso.toStdString(), ec);
    if (ec) return rispondi(Esito::errore_(prefisso_apertura + QString::fromStdString(ec.message())));

    // Compared component by component: with base /home/u/Download, the path /home/u/Download2/a
    // differs at the last base component and is refused, though as plain text it begins the same
    // way. The folder itself is refused too.
    auto [fine_base, _] = std::mismatch(base.begin(), base.end(), bersaglio.begin(), bersaglio.end());
    if (fine_base != base.end() || bersaglio == base)
        return rispondi(Esito::errore_(QStringLiteral("Il percorso deve trovarsi nella cartella dei download.")));
    const QString canonico = QString::fromStdString(bersaglio.string());
    // Only what this program saved: a page must not open arbitrary files by name.
    if (!salvati_.contains(canonico))
        return rispondi(Esito::errore_(QStringLiteral("Si aprono solo i file salvati da Orvena Chat.")));
    // A file that would run is only ever shown in its folder; any other opens when asked.
    if (apri && !eseguibile(canonico)) {
        if (!apertura_.apri(QUrl::fromLocalFile(canonico)))
            return rispondi(Esito::errore_(prefisso_apertura + QStringLiteral("nessun programma l’ha aperto")));
        return rispondi(Esito::valore_(QJsonValue::Null));
    }
    // Also reached with apri true when the file would run. If the file manager cannot select the
    // file, its folder is opened instead.
    if (!mostra_nel_gestore(canonico) && !apertura_.apri(QUrl::fromLocalFile(QString::fromStdString(bersaglio.parent_path().string()))))
        return rispondi(Esito::errore_(prefisso_apertura + QStringLiteral("nessun programma ha aperto la cartella")));
    rispondi(Esito::valore_(QJsonValue::Null));
}

}  // namespace orvena::desktop
