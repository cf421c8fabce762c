// Large files saved piece by piece: the page hands one piece (Base64, at most 4 MiB) per
// call, so no whole file ever sits in the page or here.
#include "comandi/scaricati.h"

#include "regole/base64.h"
#include "regole/nome_sicuro.h"

#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvena::desktop {
namespace fs = std::filesystem;
namespace {

constexpr qsizetype massimo_pezzo = 4194304;
// Rounded up to whole groups: (4194304 + 2) / 3 = 1398102, times 4 = 5592408 characters. Unpadded
// text of that length holds 4194306 bytes, so grande_scrivi checks the decoded size as well.
constexpr qsizetype massimo_pezzo_b64 = (massimo_pezzo + 2) / 3 * 4;
constexpr qint64 massimo_file = 2147483648;
// Each open entry holds a descriptor and a partial file until it is closed or discarded.
constexpr int massimo_aperti = 4;
const QString sconosciuto = QStringLiteral("Scaricamento non trovato.");
const QString prefisso = QStringLiteral("Salvataggio del file: ");

QString errore_sistema(int e) { return prefisso + QString::fromLocal8Bit(std::strerror(e)); }

}  // namespace

// keys() returns a separate list, so entries can be removed while looping. Unfinished files do not
// outlive the object.
Scaricati::~Scaricati() {
    for (const QString& id : parziali_.keys()) chiudi_e_togli(id);
}

// Removes the entry first, so an iterator to it is dead once this returns. A descriptor of -1
// means already closed; an unknown id yields an empty Parziale and nothing happens.
void Scaricati::chiudi_e_togli(const QString& id) {
    const Parziale p = parziali_.take(id);
    if (p.fd >= 0) ::close(p.fd);
    if (!p.percorso.empty()) ::unlink(p.percorso.c_str());
}

// The returned id is the page's only handle for the later calls. The path enters salvati_ only
// when grande_chiudi succeeds, so a partial file cannot be opened through apri_percorso.
Esito Scaricati::grande_apri(const QString& nome) {
    if (parziali_.size() >= massimo_aperti) return Esito::errore_(QStringLiteral("Troppi scaricamenti in corso."));
    const QString cartella = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (cartella.isEmpty()) return Esito::errore_(QStringLiteral("Cartella dei download non disponibile."));
    std::error_code ec;
    fs::create_directories(cartella.toStdString(), ec);
    const fs::path base = fs::canonical(cartella.toStdString(), ec);
    if (ec) return Esito::errore_(prefisso + QString::fromStdString(ec.message()));
    Parziale p;
    p.nome = nome_sicuro(nome.toStdString());
    for (std::uint32_t tentativo = 0;; ++tentativo) {
        p.percorso = base / fs::path(nome_candidato(p.nome + ".parziale", tentativo));
        // Readable by the owner alone; the final name is a link to this same file, so it keeps
        // this mode.
        p.fd = ::open(p.percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (p.fd >= 0) break;
        if (errno != EEXIST || tentativo == UINT32_MAX) return Esito::errore_(errore_sistema(errno));
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    parziali_.insert(id, std::move(p));
    return Esito::valore_(id);
}

// Pieces are appended at the descriptor's position and carry no index, so they must come in order.
// A malformed, empty or oversized piece leaves the download open; passing the total limit or a
// failed write ends it.
Esito Scaricati::grande_scrivi(const QString& id, const QString& b64) {
    auto it = parziali_.find(id);
    if (it == parziali_.end()) return Esito::errore_(sconosciuto);
    if (b64.size() > massimo_pezzo_b64) return Esito::errore_(QStringLiteral("Pezzo troppo grande."));
    const auto dati = decodifica_base64_canonica(b64.toLatin1());
    if (!dati || dati->isEmpty()) return Esito::errore_(QStringLiteral("Contenuto del pezzo non valido."));
    if (dati->size() > massimo_pezzo) return Esito::errore_(QStringLiteral("Pezzo troppo grande."));
    // Tested before writing: 512 full pieces make exactly 2147483648 bytes and pass, and one byte
    // more drops the whole file.
    if (it->scritti + dati->size() > massimo_file) {
        chiudi_e_togli(id);
        return Esito::errore_(QStringLiteral("Il file supera i 2 GB."));
    }
    if (!scrivi_tutto(it->fd, dati->constData(), static_cast<size_t>(dati->size()))) {
        // Saved before the clean-up, whose close and unlink may change errno.
        const int e = errno;
        chiudi_e_togli(id);
        return Esito::errore_(errore_sistema(e));
    }
    it->scritti += dati->size();
    return Esito::valore_(QJsonValue::Null);
}

// The data is flushed to disk before the file gets its final name, so that name does not appear on
// contents still waiting to be written.
Esito Scaricati::grande_chiudi(const QString& id) {
    auto it = parziali_.find(id);
    if (it == parziali_.end()) return Esito::errore_(sconosciuto);
    if (::fsync(it->fd) != 0 || ::close(it->fd) != 0) {
        const int e = errno;
        it->fd = -1;
        chiudi_e_togli(id);
        return Esito::errore_(errore_sistema(e));
    }
    // Keeps chiudi_e_togli from closing the number again, when it may already belong to another
    // file.
    it->fd = -1;
    // A free final name: link() never replaces a file that is there.
    for (std::uint32_t tentativo = 0;; ++tentativo) {
        // Same folder as the partial file, since a hard link cannot cross file systems.
        const fs::path finale = it->percorso.parent_path() / fs::path(nome_candidato(it->nome, tentativo));
        if (::link(it->percorso.c_str(), finale.c_str()) == 0) {
            chiudi_e_togli(id);  // the partial name goes; the file stays under its final one
            // The folder was canonicalised in grande_apri, so this matches the path apri_percorso
            // looks up.
            salvati_.insert(QString::fromStdString(finale.string()));
            return Esito::valore_(QString::fromStdString(finale.string()));
        }
        if (errno != EEXIST || tentativo == UINT32_MAX) {
            const int e = errno;
            chiudi_e_togli(id);
            return Esito::errore_(errore_sistema(e));
        }
    }
}

Esito Scaricati::grande_scarta(const QString& id) {
    if (!parziali_.contains(id)) return Esito::errore_(sconosciuto);
    chiudi_e_togli(id);
    return Esito::valore_(QJsonValue::Null);
}

}  // namespace orvena::desktop
