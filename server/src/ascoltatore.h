// The HTTP/1.1 listener on Boost.Beast: one asynchronous connection object per client, at
// most `max_connessioni` at once and `max_connessioni_rete` from one client network; a
// failed accept (no descriptors left) is retried after a pause instead of in a busy loop.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <unordered_map>

#include "rotte.h"

namespace server {

// The connections open now, in all and per client network.
struct ConnessioniAperte {
    std::size_t totale = 0;
    std::unordered_map<std::string, std::size_t> per_rete;
};

class Ascoltatore : public std::enable_shared_from_this<Ascoltatore> {
public:
    Ascoltatore(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& dove, Rotte& rotte,
                const Configurazione& config);
    void avvia();
    boost::asio::ip::tcp::endpoint indirizzo() const { return acceptor_.local_endpoint(); }
    void ferma();

private:
    void accetta();
    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer pausa_;
    std::shared_ptr<ConnessioniAperte> aperte_ = std::make_shared<ConnessioniAperte>();
    Rotte& rotte_;
    const Configurazione& config_;
};

}  // namespace server
