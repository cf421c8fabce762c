// Comparing safety numbers in a one-to-one chat: the number and QR, and a scanned QR.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;

namespace sicurezza {

inline constexpr const char* solo_a_due = "Il codice di sicurezza si confronta nelle chat a due";

// Also the older `numero_sicurezza` (a contact's id is its one-to-one chat's id).
std::string codice_verifica(Nucleo& n, const Argomenti& a);
std::string verifica_codice(Nucleo& n, const Argomenti& a);

}  // namespace sicurezza
