// Finding people: the directory by number or user name, the address-book match, and the
// list of known contacts.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;

namespace contatti {

inline constexpr const char* testo_cerca_non_valido = "Scrivi un numero (+39…) o un nome utente";
inline constexpr std::size_t max_rubrica = 5000;
inline constexpr std::size_t prefissi_per_richiesta = 1000;
inline constexpr std::size_t max_non_iscritti = 3000;

std::string cerca(Nucleo& n, const Argomenti& a);
std::string trova_rubrica(Nucleo& n, const Argomenti& a);
std::string elenco_contatti(Nucleo& n, const Argomenti& a);

}  // namespace contatti
