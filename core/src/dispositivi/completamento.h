// The principal adds each newly approved device to the account's existing MLS groups, at
// most 20 groups per device per call, with server-ordered commits and a Welcome for that
// device alone.
#pragma once

#include <cstdint>

#include "nucleo/chiamata.h"

class Sessione;

namespace collega {

inline constexpr std::size_t gruppi_per_volta = 20;

struct Avanzamento {
    std::int64_t restanti = 0;  // group additions still to do, over all devices
    std::int64_t in_corso = 0;  // devices not finished
};

// One batch; nothing on a linked device. Saves when it changed anything.
Avanzamento completa(Sessione& s);

json::value collega_completa(Sessione& s, const Dati& d);

}  // namespace collega
