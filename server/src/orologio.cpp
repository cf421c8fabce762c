/*
 * Gives the time in milliseconds, rereading the file at each call; without a readable number the
 * system clock answers.
 */
#include "orologio.h"

#include <chrono>
#include <fstream>

namespace server {

std::int64_t Orologio::adesso_ms() const {
    if (!file_.empty()) {
        std::ifstream in(file_);
        std::int64_t ms = 0;
        if (in >> ms) return ms;
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace server
