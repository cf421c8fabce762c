// Ciphertexts fetched ahead (synchronisation downloads what the download settings allow)
// waiting to be read: kept in memory only, within a byte budget, oldest dropped first.
// It has its own lock, so a download outside the archive lock can fill it.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "cripto/bytes.h"

namespace allegati {

class Cache {
public:
    explicit Cache(std::size_t budget = 128u * 1024 * 1024) : budget_(budget) {}

    void inserisci(const std::string& aid, cripto::Bytes cifrato);
    // Taken out: a ciphertext is read once, then its clear copy is in the archive.
    std::optional<cripto::Bytes> prendi(const std::string& aid);
    bool contiene(const std::string& aid) const;
    std::size_t byte() const;

private:
    void togli(const std::string& aid);

    mutable std::mutex blocco_;
    std::size_t budget_;
    std::size_t usati_ = 0;
    std::unordered_map<std::string, cripto::Bytes> voci_;
    std::deque<std::string> ordine_;  // oldest first
};

}  // namespace allegati
