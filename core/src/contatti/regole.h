// Who counts as a contact and who may see what of mine: the rules the profile, the photo,
// presence and the group rule share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivio/stato_nucleo.h"

namespace contatti {

// Lowercase hex SHA-256 of "orvena-chat/numero/v1|" + the normalised number; its first 5
// characters are the number's prefix.
std::string impronta_numero(std::string_view numero);

// A user name as looked up: leading "@" removed, lower case, 3 to 32 ASCII letters,
// digits, "_" and "."; nullopt otherwise.
std::optional<std::string> nome_utente(std::string_view testo);

// The account of each one-to-one chat, in chat-id order.
std::vector<std::string> dirette(const archivio::StatoNucleo& stato);
bool ha_diretta(const archivio::StatoNucleo& stato, const std::string& account);

// In my address book, or a one-to-one chat holding a message I wrote (not a notice).
bool e_contatto(const archivio::StatoNucleo& stato, const std::string& account);

bool in_elenco(const std::vector<std::string>& elenco, const std::string& account);

// Whether `account` may see my `campo` ("foto", "info", "ultimo") under my privacy
// settings. A blocked account never may.
bool ammesso(const archivio::StatoNucleo& stato, const std::string& account, std::string_view campo);

// The privacy modes, and the ones allowed for who may add me to groups.
bool modo_valido(std::string_view modo);
bool modo_gruppi_valido(std::string_view modo);
// "tutti" 4 ... "nessuno" 0: a lower rank is a narrower audience.
int apertura(std::string_view modo);

}  // namespace contatti
