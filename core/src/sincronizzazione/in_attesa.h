// Queue items that came before the Welcome of their group (a device being added sees the
// group's messages and its Welcome in any order): kept, bounded, and applied once the
// group is held.
#pragma once

#include <string>
#include <vector>

#include "sincronizzazione/elemento.h"

class Sessione;

namespace sincronizzazione {

inline constexpr std::size_t max_in_attesa = 500;
// Anyone may address items to this account: what is kept for groups not yet held is
// bounded in bytes too (a message is far smaller than an item of this size).
inline constexpr std::size_t max_byte_elemento = 512 * 1024;
inline constexpr std::size_t max_byte_in_attesa = 16 * 1024 * 1024;
inline constexpr std::int64_t durata_attesa_ms = 24LL * 3600 * 1000;

void conserva(Sessione& s, const std::string& gruppo, std::string_view dati);

// Applies, in arrival order, the kept items whose group is now held; drops the expired.
std::vector<Elemento> riprendi(Sessione& s);

}  // namespace sincronizzazione
