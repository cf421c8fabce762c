/*
 * Stores each blob as one file that takes its name only when whole. Bytes go to a random temporary
 * name in the same folder, are synced, then renamed to the id. While a temporary still holds its
 * path, its destructor removes the file.
 */
#include "cartella_allegati.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "vari/testo.h"

namespace server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefisso_temporaneo = ".parziale-";

}  // namespace

void sincronizza(const fs::path& percorso) {
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "apertura di " + percorso.string());
    const int esito = ::fsync(fd);
    // close may overwrite errno, so the fsync error is saved first.
    const int errore = errno;
    ::close(fd);
    if (esito != 0) throw std::system_error(errore, std::generic_category(), "scrittura di " + percorso.string());
}

bool aid_valido(std::string_view aid) { return testo::esadecimale(aid, 32); }

FileTemporaneo::~FileTemporaneo() {
    std::error_code ignorato;
    if (!percorso_.empty()) fs::remove(percorso_, ignorato);
}

CartellaAllegati::CartellaAllegati(fs::path cartella) : cartella_(std::move(cartella)) {
    // True only for a folder made now, so an existing one keeps its permissions.
    if (fs::create_directories(cartella_)) fs::permissions(cartella_, fs::perms::owner_all, fs::perm_options::replace);
    if (!fs::is_directory(cartella_)) throw std::runtime_error("non è una cartella: " + cartella_.string());
}

FileTemporaneo CartellaAllegati::nuovo_temporaneo() const {
    const std::string nome = std::string(prefisso_temporaneo) + cripto::to_hex(cripto::system_random().bytes(8));
    return FileTemporaneo(cartella_ / nome);
}

fs::path CartellaAllegati::file(std::string_view aid) const {
    if (!aid_valido(aid)) throw std::invalid_argument("id di allegato non valido");
    return cartella_ / aid;
}

void CartellaAllegati::conserva(FileTemporaneo& temporaneo, const std::string& aid) const {
    const fs::path destinazione = file(aid);
    sincronizza(temporaneo.percorso_);
    fs::rename(temporaneo.percorso_, destinazione);
    // From here the destructor has nothing to remove; had the sync or rename thrown, the path
    // would still be set and the file would go.
    temporaneo.percorso_.clear();
    // The rename changes the folder, so the new name is sure to outlast a crash only once the
    // folder is synced too.
    sincronizza(cartella_);
}

void CartellaAllegati::elimina(std::string_view aid) const {
    std::error_code ignorato;
    fs::remove(file(aid), ignorato);
}

void CartellaAllegati::riordina(const std::function<bool(const std::string&)>& registrato) const {
    std::error_code errore;
    for (const auto& voce : fs::directory_iterator(cartella_, errore)) {
        if (!voce.is_regular_file(errore)) continue;
        const std::string nome = voce.path().filename().string();
        // Temporary names start with a dot and fail the form check, so an upload in progress would
        // be removed here too.
        if (aid_valido(nome) && registrato(nome)) continue;
        fs::remove(voce.path(), errore);
    }
}

}  // namespace server
