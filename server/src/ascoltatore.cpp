#include "ascoltatore.h"

#include <algorithm>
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

// A body's limit depends on its route, known once the headers are read: until then the
// parser takes the largest.
std::size_t limite_massimo(const Configurazione& config) { return std::max(config.limite_corpo, max_allegato_byte); }

std::size_t limite_rotta(const Richiesta& r, const Configurazione& config) {
    // Messages and photos are small: their routes take a smaller body than the rest.
    if (r.target().starts_with("/v1/invia")) return config.limite_invia;
    if (r.target().starts_with("/v1/foto")) return max_foto_byte;
    if (const auto su_file = Rotte::su_file(r)) return su_file->limite;
    return config.limite_corpo;
}

const char* troppo_grande(const Richiesta& r) {
    if (r.target().starts_with("/v1/foto")) return foto_troppo_grande;
    if (const auto su_file = Rotte::su_file(r)) return su_file->troppo_grande;
    return "richiesta troppo grande";
}

// A blob of 25 MiB takes minutes on a slow line: its body, and every answer, may take as
// long as they keep moving. These are the seconds allowed without progress (an upload
// gets here only with a device's token).
constexpr int attesa_progresso_s = 120;

// An answer on its way out, with the serializer that writes it a piece at a time.
template <class Corpo>
struct InUscita {
    explicit InUscita(http::response<Corpo> r) : risposta(std::move(r)) {}
    http::response<Corpo> risposta;
    http::response_serializer<Corpo> serializzatore{risposta};
};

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
        parser_->body_limit(limite_massimo(config_));
        parser_->header_limit(16 * 1024);
        stream_.expires_after(std::chrono::seconds(config_.attesa_intestazioni_s));
        http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->letto(ec);
            self->intestazioni_lette();
        });
    }

private:
    void intestazioni_lette() {
        const auto limite = limite_rotta(parser_->get(), config_);
        const auto lunghezza = parser_->content_length();
        if (lunghezza && *lunghezza > limite) return letto(http::error::body_limit);
        parser_->body_limit(limite);  // a chunked body is counted as it comes
        if (Rotte::su_file(parser_->get())) return inizia_su_file();
        stream_.expires_after(std::chrono::seconds(120));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->letto(ec);
        });
    }

    void letto(beast::error_code ec) {
        if (ec == http::error::body_limit) return scrivi(troppo_grande_per(parser_->get()));
        if (ec == http::error::end_of_stream || ec) return chiudi();
        // A long-poll may hold the answer: no read deadline while the handler works.
        stream_.expires_never();
        Richiesta r = parser_->release();
        auto rispondi = [self = shared_from_this()](RispostaQualsiasi risposta) { self->scrivi(std::move(risposta)); };
        rotte_.gestisci(r, std::move(rispondi), rete_);
    }

    Risposta troppo_grande_per(Richiesta r) {
        r.keep_alive(false);
        return rotte_.errore(r, http::status::payload_too_large, troppo_grande(r));
    }

    // A blob or a large file's piece: checked from its header, so that one refused writes
    // nothing; then its body goes to a file as it arrives, never whole into memory.
    void inizia_su_file() {
        intestazione_ = parser_->get();  // the header: no body has been read
        // No length and not chunked: a request without a body.
        std::optional<std::uint64_t> lunghezza;
        if (const auto annunciata = parser_->content_length()) lunghezza = *annunciata;
        else if (!parser_->chunked()) lunghezza = 0;
        auto esito = rotte_.inizia_caricamento(intestazione_, lunghezza);
        if (auto* rifiuto = std::get_if<Risposta>(&esito)) {
            rifiuto->keep_alive(false);  // the body may be on its way: the connection goes
            return scrivi(std::move(*rifiuto));
        }
        caricamento_.emplace(std::move(std::get<Caricamento>(esito)));
        su_file_.emplace(std::move(*parser_));
        parser_.reset();
        su_file_->body_limit(caricamento_->massimo());
        beast::error_code ec;
        su_file_->get().body().open(caricamento_->file.percorso().c_str(), beast::file_mode::write_new, ec);
        if (ec) {
            caricamento_.reset();
            su_file_.reset();
            return scrivi(errore_del_disco(ec));
        }
        if (!beast::iequals(intestazione_[http::field::expect], "100-continue")) return leggi_su_file();
        // The client waits for this before it sends the body.
        auto continua = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
        stream_.expires_after(std::chrono::seconds(attesa_progresso_s));
        http::async_write(stream_, *continua, [self = shared_from_this(), continua](beast::error_code ec, std::size_t) {
            if (ec) return self->letto_su_file(ec);
            self->leggi_su_file();
        });
    }

    void leggi_su_file() {
        stream_.expires_after(std::chrono::seconds(attesa_progresso_s));
        auto avanti = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec && !self->su_file_->is_done()) return self->leggi_su_file();
            self->letto_su_file(ec);
        };
        http::async_read_some(stream_, buffer_, *su_file_, std::move(avanti));
    }

    void letto_su_file(beast::error_code ec) {
        su_file_.reset();  // closes the file
        auto risposta = fine_su_file(ec);
        // A partial file goes before an answer can tell the client the upload failed.
        caricamento_.reset();
        if (!risposta) return chiudi();  // the client went or stalled, or its body was malformed
        scrivi(std::move(*risposta));
    }

    std::optional<Risposta> fine_su_file(beast::error_code ec) {
        if (ec == http::error::body_limit) return troppo_grande_per(intestazione_);
        if (ec == beast::errc::no_space_on_device || ec == beast::errc::io_error || ec == beast::errc::file_too_large)
            return errore_del_disco(ec);
        if (ec) return std::nullopt;
        return rotte_.concludi_caricamento(intestazione_, std::move(*caricamento_));
    }

    // The operator is told; the client gets an answer, and nothing was stored.
    Risposta errore_del_disco(beast::error_code ec) {
        std::cerr << "orvena-server: caricamento non scritto: " << ec.message() << std::endl;
        intestazione_.keep_alive(false);
        return rotte_.errore(intestazione_, http::status::internal_server_error, "errore interno del server");
    }

    void scrivi(RispostaQualsiasi risposta) {
        std::visit(
            [this](auto& r) {
                using Corpo = typename std::decay_t<decltype(r)>::body_type;
                manda(std::make_shared<InUscita<Corpo>>(std::move(r)));
            },
            risposta);
    }

    // A piece at a time, so that the deadline is for progress, not for the whole answer.
    template <class Corpo>
    void manda(std::shared_ptr<InUscita<Corpo>> uscita) {
        stream_.expires_after(std::chrono::seconds(attesa_progresso_s));
        http::async_write_some(stream_, uscita->serializzatore,
                               [self = shared_from_this(), uscita](beast::error_code ec, std::size_t) {
                                   if (ec) return self->chiudi();
                                   if (!uscita->serializzatore.is_done()) return self->manda(uscita);
                                   if (!uscita->risposta.keep_alive()) return self->chiudi();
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
    // An upload in progress: its header, its parser writing to the file, its checks.
    Richiesta intestazione_;
    std::optional<http::request_parser<http::file_body>> su_file_;
    std::optional<Caricamento> caricamento_;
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
