#include "ascoltatore.h"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <iostream>
#include <optional>
#include <vector>

#include "rete.h"

namespace server {

namespace beast = boost::beast;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The client's approximate network; empty when the socket no longer has a peer.
std::string rete_di(const tcp::socket& socket) {
    beast::error_code errore;
    const auto remoto = socket.remote_endpoint(errore);
    return errore ? std::string() : rete_approssimativa(remoto.address());
}

// The body limit of a route held below the general one.
std::optional<std::size_t> limite_rotta(std::string_view target, const Configurazione& config) {
    if (target.starts_with("/v1/invia")) return config.limite_invia;
    if (target.starts_with("/v1/foto")) return max_foto_byte;
    return std::nullopt;
}

class Connessione : public std::enable_shared_from_this<Connessione> {
public:
    Connessione(tcp::socket socket, std::string rete, Rotte& rotte, const Configurazione& config,
                std::shared_ptr<ConnessioniAperte> aperte)
        : stream_(std::move(socket)), rete_(std::move(rete)), rotte_(rotte), config_(config), aperte_(std::move(aperte)) {
        ++aperte_->totale;
        ++aperte_->per_rete[rete_];
    }
    ~Connessione() {
        --aperte_->totale;
        if (auto it = aperte_->per_rete.find(rete_); it != aperte_->per_rete.end() && --it->second == 0)
            aperte_->per_rete.erase(it);
    }

    // The request line and headers must come quickly; the body may take longer.
    void leggi() {
        parser_.emplace();
        parser_->body_limit(config_.limite_corpo);
        parser_->header_limit(16 * 1024);
        stream_.expires_after(std::chrono::seconds(config_.attesa_intestazioni_s));
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->letto(ec);
            // Messages and photos are small: their routes take a smaller body than blobs do.
            if (const auto limite = limite_rotta(self->parser_->get().target(), self->config_)) {
                const auto lunghezza = self->parser_->content_length();
                if (lunghezza && *lunghezza > *limite) return self->letto(http::error::body_limit);
                self->parser_->body_limit(*limite);  // a chunked body is counted as it comes
            }
            self->stream_.expires_after(std::chrono::seconds(120));
            http::async_read(self->stream_, self->buffer_, *self->parser_,
                             [self](beast::error_code ec, std::size_t) { self->letto(ec); });
        });
    }

private:
    void letto(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            Richiesta r = parser_->get();
            r.keep_alive(false);
            const bool foto = r.target().starts_with("/v1/foto");
            return scrivi(rotte_.errore(r, http::status::payload_too_large,
                                        foto ? foto_troppo_grande : "richiesta troppo grande"));
        }
        if (ec == http::error::end_of_stream || ec) return chiudi();
        // A long-poll may hold the answer: no read deadline while the handler works.
        stream_.expires_never();
        Richiesta r = parser_->release();
        rotte_.gestisci(r, [self = shared_from_this()](Risposta risposta) { self->scrivi(std::move(risposta)); }, rete_);
    }

    void scrivi(Risposta risposta) {
        auto res = std::make_shared<Risposta>(std::move(risposta));
        stream_.expires_after(std::chrono::seconds(120));
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec || !res->keep_alive()) return self->chiudi();
            self->leggi();
        });
    }

    // The client may still be sending a body we refused: what it sends is read and dropped
    // for a while, so that closing does not reset the connection before it read the answer.
    void chiudi() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(5));
        scarta(0);
    }

    void scarta(std::size_t finora) {
        if (finora > 64u * 1024 * 1024) return;
        scarto_.resize(64 * 1024);
        stream_.async_read_some(asio::buffer(scarto_), [self = shared_from_this(), finora](beast::error_code ec, std::size_t n) {
            if (!ec) self->scarta(finora + n);
        });
    }

    beast::tcp_stream stream_;
    const std::string rete_;  // the peer stays the same for the connection's requests
    beast::flat_buffer buffer_;
    std::vector<char> scarto_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Rotte& rotte_;
    const Configurazione& config_;
    std::shared_ptr<ConnessioniAperte> aperte_;
};

}  // namespace

Ascoltatore::Ascoltatore(asio::io_context& io, const tcp::endpoint& dove, Rotte& rotte, const Configurazione& config)
    : io_(io), acceptor_(io), pausa_(io), rotte_(rotte), config_(config) {
    acceptor_.open(dove.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(dove);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

void Ascoltatore::avvia() { accetta(); }

void Ascoltatore::ferma() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    pausa_.cancel();
}

void Ascoltatore::accetta() {
    acceptor_.async_accept(io_, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (!self->acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors or memory: accepting again at once would only spin.
            std::cerr << "orvena-server: accettazione non riuscita: " << ec.message() << std::endl;
            self->pausa_.expires_after(std::chrono::milliseconds(100));
            self->pausa_.async_wait([self](beast::error_code attesa) {
                if (!attesa) self->accetta();
            });
            return;
        }
        std::string rete = rete_di(socket);
        const auto& config = self->config_;
        const bool c_e_posto =
            self->aperte_->totale < config.max_connessioni &&
            (config.reti_fidate.contains(rete) || self->aperte_->per_rete[rete] < config.max_connessioni_rete);
        if (c_e_posto) {
            std::make_shared<Connessione>(std::move(socket), std::move(rete), self->rotte_, config, self->aperte_)->leggi();
        } else {
            beast::error_code ignorato;
            socket.close(ignorato);  // full: refused now rather than left waiting
        }
        self->accetta();
    });
}

}  // namespace server
