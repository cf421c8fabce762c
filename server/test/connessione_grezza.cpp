/*
 * Speaks HTTP/1.1 over a plain socket to the loopback address, so that a test decides which bytes
 * go out and when. manda writes text as given, such as that built by intestazione and pezzo. leggi
 * takes one answer off the front of letti_, calling ricevi until it is complete, and leaves what
 * follows for the next call. A failed connection, send or receive throws.
 */
#include "connessione_grezza.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <sstream>
#include <stdexcept>

Grezza::Grezza(const std::string& url) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connessione non riuscita");
}

void Grezza::manda(std::string_view dati) {
    while (!dati.empty()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a signal that ends the process.
        const auto n = send(fd_, dati.data(), dati.size(), MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("invio non riuscito");
        dati.remove_prefix(static_cast<std::size_t>(n));
    }
}

Letta Grezza::leggi() {
    std::size_t fine;
    while ((fine = letti_.find("\r\n\r\n")) == std::string::npos) ricevi();
    Letta out;
    std::istringstream righe(letti_.substr(0, fine));
    std::string riga;
    std::getline(righe, riga);
    // In "HTTP/1.1 200 OK" the status starts at position 9.
    out.stato = std::stoi(riga.substr(9, 3));
    while (std::getline(righe, riga)) {
        const auto due_punti = riga.find(':');
        std::string nome = riga.substr(0, due_punti);
        std::transform(nome.begin(), nome.end(), nome.begin(), ::tolower);
        std::string valore = riga.substr(due_punti + 1);
        valore.erase(0, valore.find_first_not_of(' '));
        if (!valore.empty() && valore.back() == '\r') valore.pop_back();
        out.intestazioni[nome] = valore;
    }
    const std::string annunciata = out.campo("content-length");
    // Without a length the body counts as empty, as in an interim answer.
    const std::size_t lunghezza = annunciata.empty() ? 0 : std::stoul(annunciata);
    while (letti_.size() < fine + 4 + lunghezza) ricevi();
    out.corpo = letti_.substr(fine + 4, lunghezza);
    letti_.erase(0, fine + 4 + lunghezza);
    return out;
}

void Grezza::chiudi() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void Grezza::ricevi() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 30'000) != 1) throw std::runtime_error("nessuna risposta");
    char buf[65536];
    const auto n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) throw std::runtime_error("connessione chiusa prima della risposta");
    letti_.append(buf, static_cast<std::size_t>(n));
}

std::string intestazione(const std::string& riga, const std::vector<std::string>& campi) {
    std::string out = riga + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& c : campi) out += c + "\r\n";
    return out + "\r\n";
}

std::string portatore(const Credenziali& chi) { return "Authorization: Bearer " + chi.token; }

std::string pezzo(std::string_view dati) {
    std::ostringstream out;
    // The size is hexadecimal: 26 bytes give "1a". Empty data gives the piece that ends the body.
    out << std::hex << dati.size() << "\r\n" << dati << "\r\n";
    return out.str();
}

std::string errore(const std::string& corpo) {
    return std::string(boost::json::parse(corpo).at("errore").as_string());
}
