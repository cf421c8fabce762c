/*
 * Yields the 32-byte server secret from the environment, then from the side file, then from the
 * database row, with fresh random bytes as the last resort. Text from the first two goes through
 * the same check, and malformed text raises ErroreDatabase instead of falling through to the next
 * source. A new file is written before the row is deleted, so a failed write leaves the row in
 * place.
 */
#include "segreto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "vari/testo.h"

namespace server {

namespace {

cripto::Bytes da_testo(std::string testo, const std::string& dove) {
    testo = testo::spazi_tolti(testo);
    if (!testo::esadecimale(testo, 64, true)) throw ErroreDatabase("segreto del server non valido in " + dove);
    return cripto::from_hex(testo);
}

// Written once, owner-only, synced before the database lets go of its copy.
void scrivi_nuovo(const std::string& file, const cripto::Bytes& segreto) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw ErroreDatabase("segreto del server " + file + ": " + std::strerror(errno));
    const std::string testo = cripto::to_hex(segreto) + "\n";
    bool ok = ::write(fd, testo.data(), testo.size()) == static_cast<ssize_t>(testo.size()) && ::fsync(fd) == 0;
    // Saved at once, because close may change errno.
    int errore = errno;
    ::close(fd);
    if (!ok) throw ErroreDatabase("segreto del server " + file + ": " + std::strerror(errore));
}

}  // namespace

cripto::Bytes carica_segreto(const std::string& file_dati, Database& db) {
    if (const char* env = std::getenv("ORVENA_SEGRETO_SERVER"); env && *env)
        return da_testo(env, "ORVENA_SEGRETO_SERVER");
    const std::string file = file_dati + ".segreto";
    // A file that exists but cannot be opened falls through to the creation below, where O_EXCL
    // fails and raises the error.
    if (std::ifstream in(file); in) {
        std::string letto(100, '\0');  // 64 digits and a line end: a longer file is not ours
        in.read(letto.data(), static_cast<std::streamsize>(letto.size()));
        letto.resize(static_cast<std::size_t>(in.gcount()));
        return da_testo(letto, file);
    }
    cripto::Bytes segreto;
    auto q = db.prepara("SELECT valore FROM segreto WHERE id = 1");
    if (q.passo()) segreto = q.blob(0);
    // No row, or a blob of another size, leads to a fresh secret.
    if (segreto.size() != 32) segreto = cripto::system_random().bytes(32);
    scrivi_nuovo(file, segreto);
    db.prepara("DELETE FROM segreto").esegui();
    return segreto;
}

}  // namespace server
