// Group settings: the "gruppo_info" payload that carries them, applying a received one,
// and the operations that change them (settings, admins, topics).
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "gruppi/chat_gruppo.h"
#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace conversazioni {

inline constexpr std::size_t max_descrizione = 2048;  // characters
inline constexpr std::int64_t max_lento_s = 86400;
inline constexpr std::size_t max_argomenti = 100;

// The "gruppo_info" payload of the chat's current settings, with `v` as given. The
// accounts' join epochs travel too (`ingressi`), so that newcomers learn the group's order.
json::object payload_info(const json::object& chat, std::int64_t v);

// Broadcasts the settings of `nuovo` (the chat record with its changes) under the next
// version; once sent they become the chat's, and it is saved.
void diffondi_info(Sessione& s, const ChatGruppo& g, const json::object& nuovo);

// A received "gruppo_info" from `mittente`: applied when it comes from an admin (or, when
// it is the repeat for newcomers (`ripetuto`) and this device has none yet, from the member
// whose commit added it) and is newer than what the chat has. Equal versions from two admins: the lower account id wins, so every
// device ends with the same settings whatever order the two arrive in. One system line
// per change. Whether it was applied.
bool applica_info(Sessione& s, const std::string& chat_id, const ChatGruppo& g, const std::string& mittente,
                  const json::object& payload);

// The settings of a record (and the join epochs), to change before they are sent: the
// messages stay out of the copy.
json::object copia_impostazioni(const json::object& chat);

std::string descrizione_pulita(std::string_view testo);

// The settings of a record as the answers and payloads name them (camel case).
json::object impostazioni_in_chiaro(const json::object& chat);

json::value gruppo_info(Sessione& s, const Dati& d);
json::value gruppo_imposta(Sessione& s, const Dati& d);
json::value gruppo_admin(Sessione& s, const Dati& d);
// Topics, by command name (also reached through `azione`).
json::value argomenti_attiva(Sessione& s, const Dati& d);
json::value argomento_nuovo(Sessione& s, const Dati& d);
json::value argomento_modifica(Sessione& s, const Dati& d);
json::value argomento_elimina(Sessione& s, const Dati& d);

}  // namespace conversazioni
