// Group posts whose outcome must not be lost: a commit this device made stays pending,
// recorded with its exact body in the state's `invii_gruppo` and with the group's pending
// state in the key store, until the server's answer is known; a Welcome stays until the
// server took it. Posting the same commit again is safe: the server answers an accepted
// one as accepted, and only a final refusal discards it.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>

#include "mls/gruppo.h"
#include "nucleo/chiamata.h"

class Sessione;

namespace gruppi_mls {

// No answer, a server fault, a wait asked for: the server may hold the post, or will
// take it later. Any other refusal is final.
bool esito_ignoto(const ErroreChiamata& e);

// Records the commit body (and the Welcome to post after it) with the group's pending
// state and saves, before anything is sent.
void registra_commit(Sessione& s, const mls::Gruppo& gruppo, json::object corpo, std::optional<json::object> welcome);

// Posts the group's recorded commit: accepted, it is merged (true); refused for good, it is
// discarded and the refusal thrown (a 409 as the group-changed text); an unknown outcome
// is thrown and keeps it. False when nothing was pending; a record without its pending
// state (or the reverse) is from a crash before the post, and is dropped.
bool risolvi_commit(Sessione& s, mls::Gruppo& gruppo);

// Posts the group's Welcomes still waiting, in order; false when one is left for later.
bool invia_welcome_in_sospeso(Sessione& s, const std::string& gruppo_hex);

// Whether a Welcome for this device of the account is still to be posted in that group.
bool welcome_in_attesa(Sessione& s, const std::string& gruppo_hex, const std::string& dispositivo);

// Tries every group with something pending (as at the start of an operation on each);
// answers how many groups still have something.
std::size_t riprova_in_sospeso(Sessione& s);

// Resolves what is pending for the group when there is something, quietly: what cannot
// be settled now stays for later.
void risolvi_in_silenzio(Sessione& s, mls::Gruppo& gruppo);

}  // namespace gruppi_mls
