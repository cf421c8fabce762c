/*
 * Parks each callback on its own timer in a multimap by key; expiry and cancellation both end in
 * one completion handler, which drops the entry and then runs the callback.
 */
#include "attese.h"

namespace server {

void Attese::attendi(const std::string& chiave, std::chrono::milliseconds durata, std::function<void()> pronto) {
    auto attesa = std::make_shared<Attesa>();
    attesa->timer = std::make_shared<boost::asio::steady_timer>(io_, durata);
    attesa->pronto = std::move(pronto);
    auto it = attese_.emplace(chiave, attesa);
    attesa->timer->async_wait([this, attesa, chiave](const boost::system::error_code&) {
        // Woken or timed out: run once, and forget the entry if it is still there.
        auto range = attese_.equal_range(chiave);
        for (auto i = range.first; i != range.second; ++i)
            if (i->second == attesa) {
                attese_.erase(i);
                break;
            }
        if (attesa->pronto) {
            // The entry is already gone, so the callback may wait again on the same key.
            auto f = std::move(attesa->pronto);
            attesa->pronto = nullptr;
            f();
        }
    });
    (void)it;
}

void Attese::sveglia(const std::string& chiave) {
    auto range = attese_.equal_range(chiave);
    // Cancel queues the handler instead of running it here, so the loop does not erase under
    // itself.
    for (auto i = range.first; i != range.second; ++i) i->second->timer->cancel();
}

void Attese::sveglia_tutte() {
    for (auto& [chiave, attesa] : attese_) attesa->timer->cancel();
}

}  // namespace server
