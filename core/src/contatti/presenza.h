// Online / last seen: the signal to recent contacts who may see it, throttled, and what
// arrives from contacts.
#pragma once

#include <cstdint>
#include <string>

#include "messaggi/busta.h"
#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace contatti {

inline constexpr std::int64_t ripeti_online_ms = 45000;
inline constexpr std::int64_t attivita_recente_ms = 604800000;  // 7 days
// A contact's "online" stands until its signal's queue life is over.
inline constexpr std::int64_t durata_online_ms = 60000;

std::string presenza(Nucleo& n, const Argomenti& a);

// A "presenza" from a contact: its last-seen time kept, "online" held in memory (true);
// false for other kinds.
bool applica_presenza(Sessione& s, const messaggi::Ricevuto& r);

// Whether the contact showed itself online within the signal's life.
bool online(const Nucleo& n, const std::string& contatto, std::int64_t adesso_ms);

}  // namespace contatti
