// Comparing safety numbers in a one-to-one chat: the number and QR, and a scanned QR.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;

namespace sicurezza {

inline constexpr const char* solo_a_due = "Il codice di sicurezza si confronta nelle chat a due";

std::string codice_verifica(Nucleo& n, const Argomenti& a);
std::string verifica_codice(Nucleo& n, const Argomenti& a);
std::string numero_sicurezza(Nucleo& n, const Argomenti& a);

}  // namespace sicurezza
