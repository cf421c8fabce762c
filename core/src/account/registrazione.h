// Registration on the principal device and the account-wide operations it performs:
// challenge, proof of work and SMS code, confirmation with a new signing identity,
// number change, account deletion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace registrazione {

inline constexpr std::uint32_t bit_massimi = 28;

// The smallest n whose SHA-256(sfida ":" n) starts with at least `bit` zero bits.
std::uint64_t prova_lavoro(std::string_view sfida, std::uint32_t bit);

std::string prepara_verifica(Nucleo& n, const Argomenti& a);
std::string richiedi_codice(Nucleo& n, const Argomenti& a);
std::string conferma_codice(Nucleo& n, const Argomenti& a);
std::string elimina_account(Nucleo& n, const Argomenti& a);
json::value cambia_numero(Sessione& s, const Dati& d);

}  // namespace registrazione
