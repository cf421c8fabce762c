// Blocking and reporting contacts.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace contatti {

inline constexpr std::int64_t max_prove = 20;
inline constexpr std::size_t max_motivo = 500;

std::string blocca(Nucleo& n, const Argomenti& a);
std::string bloccati(Nucleo& n, const Argomenti& a);
// Command `segnala`: `chat`, `contatto`, `motivo`, `blocca`, `ultimi`.
json::value segnala(Sessione& s, const Dati& d);

}  // namespace contatti
