// Scheduled messages: kept in the account record's `programmati` until their time, then
// sent through the normal text path.
#pragma once

#include "nucleo/chiamata.h"

class Sessione;

namespace messaggi {

inline constexpr std::size_t max_programmati = 200;
inline constexpr std::int64_t anticipo_minimo_ms = 30'000;
inline constexpr std::int64_t anticipo_massimo_ms = 31'622'400'000;  // 366 days

json::value programma(Sessione& s, const Dati& d);
json::value programmati(Sessione& s, const Dati& d);
json::value programma_annulla(Sessione& s, const Dati& d);
// Sends every entry whose time has come, in time order: `inviati`, `prossimo` (0: none).
json::value programmati_invia(Sessione& s, const Dati& d);

}  // namespace messaggi
