// Trust on first use of each account's identity key, checked wherever a key enters: a
// leaf in a group (synchronisation) and a key package fetched before it is used.
#pragma once

#include <string>

#include "cripto/bytes.h"

class Sessione;

namespace sicurezza {

inline constexpr std::size_t max_chiavi_viste = 16;

// The first key of an account is kept. Another one replaces it: every chat shared with the
// account gets the system line, and the one-to-one chat the warning and loses its
// verification. Every key is also noted among the account's keys seen (the latest 16), so
// a key that comes back after another shows as a second change, and the interface can
// tell how many the account has shown. My own account is not checked.
void controlla_chiave(Sessione& s, const std::string& account, cripto::ByteView chiave);

}  // namespace sicurezza
