// The server's clock. Tests start the server with --orologio-file: it then reads the
// time (milliseconds since 1970) from that file, so expiry can be tested without sleeping.
#pragma once

#include <cstdint>
#include <string>

namespace server {

class Orologio {
public:
    explicit Orologio(std::string file = {}) : file_(std::move(file)) {}
    std::int64_t adesso_ms() const;

private:
    std::string file_;
};

}  // namespace server
