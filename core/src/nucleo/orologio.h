// The clock the core reads; tests move it instead of sleeping.
#pragma once

#include <cstdint>

class Orologio {
public:
    virtual ~Orologio() = default;
    virtual std::int64_t adesso_ms() const = 0;  // milliseconds since 1970, UTC
    // Whole seconds, as MLS lifetimes count them.
    std::uint64_t adesso_s() const { return static_cast<std::uint64_t>(adesso_ms() / 1000); }
};

Orologio& orologio_di_sistema();
