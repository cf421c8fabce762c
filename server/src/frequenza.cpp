/*
 * Keeps a token bucket per key in memory: usa first refills the key's bucket for the time passed,
 * then takes a token or gives the wait.
 */
#include "frequenza.h"

#include <algorithm>
#include <cmath>

namespace server {

double Frequenza::gettoni_a(const Secchio& s, std::int64_t adesso_ms) const {
    const double trascorsi = static_cast<double>(std::max<std::int64_t>(0, adesso_ms - s.quando_ms));
    return std::min(static_cast<double>(per_minuto_), s.gettoni + trascorsi * static_cast<double>(per_minuto_) / 60000.0);
}

std::optional<std::int64_t> Frequenza::usa(const std::string& chiave, std::int64_t adesso_ms) {
    auto [it, nuovo] = secchi_.try_emplace(chiave, Secchio{static_cast<double>(per_minuto_), adesso_ms});
    Secchio& s = it->second;
    s.gettoni = gettoni_a(s, adesso_ms);
    // The time never moves back, or a clock set back would let the same interval refill the bucket
    // twice.
    s.quando_ms = std::max(s.quando_ms, adesso_ms);
    if (s.gettoni < 1.0) {
        // At 30 a minute, a bucket holding 0.5 tokens needs 1000 ms more, so the answer is 1
        // second.
        const double ms = (1.0 - s.gettoni) * 60000.0 / static_cast<double>(per_minuto_);
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(ms / 1000.0)));
    }
    s.gettoni -= 1.0;
    return std::nullopt;
}

void Frequenza::dimentica_pieni(std::int64_t adesso_ms) {
    // A key met for the first time starts full, so dropping a full bucket changes no later answer.
    std::erase_if(secchi_, [&](const auto& voce) { return gettoni_a(voce.second, adesso_ms) >= static_cast<double>(per_minuto_); });
}

}  // namespace server
