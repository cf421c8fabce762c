#include "sms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace server {

SmsSuFile::SmsSuFile(std::string percorso) : percorso_(std::move(percorso)) { scrivi(""); }

void SmsSuFile::invia(const std::string& numero, const std::string& codice) { scrivi(numero + " " + codice + "\n"); }

void SmsSuFile::scrivi(const std::string& riga) const {
    int fd = ::open(percorso_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("file degli SMS " + percorso_ + ": " + std::strerror(errno));
    // The codes are secrets: owner-only even when the file was there already.
    bool ok = ::fchmod(fd, 0600) == 0;
    // One write per line, so lines of concurrent writers never interleave.
    ok = ok && ::write(fd, riga.data(), riga.size()) == static_cast<ssize_t>(riga.size());
    int errore = errno;
    ::close(fd);
    if (!ok) throw std::runtime_error("file degli SMS " + percorso_ + ": " + std::strerror(errore));
}

}  // namespace server
