// The clock the core reads; tests move it instead of sleeping.
#pragma once

#include <cstdint>

class Orologio {
public:
    virtual ~Orologio() = default;
    virtual std::int64_t adesso_ms() const = 0;  // milliseconds since 1970, UTC
};

Orologio& orologio_di_sistema();
