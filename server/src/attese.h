// Long-polls waiting for their device's queue. A waiter holds no thread: it is a timer
// and a callback, woken at once when an item arrives for its device.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace server {

class Attese {
public:
    explicit Attese(boost::asio::io_context& io) : io_(io) {}

    // Calls `pronto` once: when `sveglia` is called for the key, or after `durata`.
    void attendi(const std::string& chiave, std::chrono::milliseconds durata, std::function<void()> pronto);
    void sveglia(const std::string& chiave);
    void sveglia_tutte();  // at shutdown: every waiting long-poll answers now
    std::size_t in_attesa() const { return attese_.size(); }

private:
    struct Attesa {
        std::shared_ptr<boost::asio::steady_timer> timer;
        std::function<void()> pronto;
    };
    boost::asio::io_context& io_;
    std::multimap<std::string, std::shared_ptr<Attesa>> attese_;
};

}  // namespace server
