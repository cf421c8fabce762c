// My profile (name, info line, photo) and how it reaches others: the silent "profilo"
// message to every one-to-one chat, and the "impostazioni" message that carries my
// profile, privacy and blocks to this account's other devices.
#pragma once

#include <string>
#include <vector>

#include "messaggi/busta.h"
#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace contatti {

inline constexpr std::size_t max_nome = 64;
inline constexpr std::size_t max_info = 140;

std::string profilo_mio(Nucleo& n, const Argomenti& a);
std::string imposta_profilo(Nucleo& n, const Argomenti& a);
std::string imposta_foto(Nucleo& n, const Argomenti& a);
std::string foto(Nucleo& n, const Argomenti& a);

// The profile message to every one-to-one chat whose group this device holds, each with
// what that contact may see; one that cannot be sent does not stop the others.
void invia_profilo(Sessione& s);
// After joining a group: my profile to its members, the photo and info line only if
// every one of them may see them.
void invia_profilo_gruppo(Sessione& s, const std::string& chat_id, const std::vector<std::string>& membri);
// My profile, privacy and blocks to this account's other devices.
void invia_impostazioni(Sessione& s);

// A "profilo" from a contact or an "impostazioni" from another device of mine: applied
// (true), or not of these kinds (false).
bool applica_profilo(Sessione& s, const messaggi::Ricevuto& r);

}  // namespace contatti
