// A rate per key kept in memory, for routes too busy for a database write per request:
// a bucket that holds at most a minute's allowance and refills continuously.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace server {

class Frequenza {
public:
    explicit Frequenza(std::int64_t per_minuto) : per_minuto_(per_minuto) {}

    // Counts one use of `chiave` at `adesso_ms`; when none is left, counts nothing and
    // gives the seconds until one is.
    std::optional<std::int64_t> usa(const std::string& chiave, std::int64_t adesso_ms);
    // Forgets keys whose bucket has filled up again: they are as if never seen.
    void dimentica_pieni(std::int64_t adesso_ms);

private:
    struct Secchio {
        double gettoni;
        std::int64_t quando_ms;
    };
    double gettoni_a(const Secchio& s, std::int64_t adesso_ms) const;
    std::int64_t per_minuto_;
    std::unordered_map<std::string, Secchio> secchi_;
};

}  // namespace server
