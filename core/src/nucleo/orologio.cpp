/*
 * Supplies the system time in whole milliseconds, through one shared instance built on first use
 * and kept until exit.
 */
#include "nucleo/orologio.h"

#include <chrono>

namespace {

class OrologioDiSistema final : public Orologio {
public:
    std::int64_t adesso_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

Orologio& orologio_di_sistema() {
    static OrologioDiSistema clock;
    return clock;
}
