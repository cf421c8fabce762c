/*
 * Keeps a map of ciphertexts, a queue of their ids and a running byte total in step under one
 * mutex. inserisci makes room by dropping from the front of the queue, and prendi hands an entry
 * over and forgets it.
 */
#include "allegati/cache.h"

#include <algorithm>

namespace allegati {

// Takes no lock: the caller already holds blocco_, which is not recursive.
void Cache::togli(const std::string& aid) {
    auto it = voci_.find(aid);
    if (it == voci_.end()) return;
    usati_ -= it->second.size();
    voci_.erase(it);
    ordine_.erase(std::remove(ordine_.begin(), ordine_.end(), aid), ordine_.end());
}

void Cache::inserisci(const std::string& aid, cripto::Bytes cifrato) {
    std::lock_guard<std::mutex> lock(blocco_);
    // Refused before any eviction, since emptying the cache would still not make it fit.
    if (cifrato.size() > budget_) return;
    // Without this, emplace would keep the old bytes while the total counted both.
    togli(aid);
    while (usati_ + cifrato.size() > budget_ && !ordine_.empty()) togli(ordine_.front());
    usati_ += cifrato.size();
    ordine_.push_back(aid);
    voci_.emplace(aid, std::move(cifrato));
}

std::optional<cripto::Bytes> Cache::prendi(const std::string& aid) {
    std::lock_guard<std::mutex> lock(blocco_);
    auto it = voci_.find(aid);
    if (it == voci_.end()) return std::nullopt;
    cripto::Bytes out = std::move(it->second);
    it->second.clear();
    usati_ -= out.size();
    voci_.erase(it);
    ordine_.erase(std::remove(ordine_.begin(), ordine_.end(), aid), ordine_.end());
    return out;
}

bool Cache::contiene(const std::string& aid) const {
    std::lock_guard<std::mutex> lock(blocco_);
    return voci_.contains(aid);
}

std::size_t Cache::byte() const {
    std::lock_guard<std::mutex> lock(blocco_);
    return usati_;
}

}  // namespace allegati
