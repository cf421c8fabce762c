// `sincronizza`: one pass over this device's queue. The wait for new items and the
// downloads ahead of reading run outside the archive lock; everything applied, noted and
// answered in between runs under it, item by item, so one bad item never stops the rest.
// The server is told an item was applied only by the pass after, when the archive that
// applied it has been written: a crash in between loses nothing, and an item that comes
// again is skipped by its number.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;

namespace sincronizzazione {

inline constexpr std::int64_t attesa_massima_s = 50;

// `attesa`: seconds the server may hold the answer (at most 50).
std::string sincronizza(Nucleo& n, const Argomenti& a);

}  // namespace sincronizzazione
