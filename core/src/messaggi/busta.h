// The envelope: how a payload leaves this device (one function for every sender) and how
// a queue item is read back into what it carries.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mls/gruppo.h"
#include "mls/welcome.h"

class Sessione;

namespace messaggi {

namespace json = boost::json;

inline constexpr const char* chat_non_trovata = "chat non trovata";
inline constexpr const char* fuori_dalla_chat = "Non fai più parte di questa chat";
inline constexpr const char* nessun_altro = "Nel gruppo non c'è nessun altro";

// The chat a group (hex id) belongs to: by the account's map, else by the chats' `gruppi`.
json::object* chat_del_gruppo(Sessione& s, const std::string& gruppo);

// Whether this device still holds one of the chat's groups (a look in the key store, no
// group loaded).
bool tiene_gruppo(Sessione& s, const json::object& chat);

// The MLS group of a chat record that this device still holds: the first of its `gruppi`.
std::optional<mls::Gruppo> gruppo_della_chat(Sessione& s, const json::object& chat);

// Sends `payload` to the chat (a 1:1 chat whose group is gone is rebuilt first): `ts` set
// when absent, `silenzioso` for the silent kinds, `scade_s` 60 for presence and typing, a
// message through the sender's rules (payload.h), refused with the group's text when the
// group's rules forbid it to this account (a repeat for newcomers, `ripetuto`, is theirs to
// judge), encrypted in the chat's group to every member (this account included, for its
// other devices), `durata` from `scade_s`, `silenzioso`, and for a call invitation
// `chiamata` with 60 s; the group is saved before the post, since its sending ratchet
// moved. Answers the server's answer; a channel with nobody else answers `accettato` with
// no `iscritti` and posts nothing.
// With `solo`, the item is delivered to those accounts (and this account's other devices)
// only; it is still encrypted in the group.
json::object invia_payload(Sessione& s, const std::string& chat_id, json::object payload,
                           std::vector<std::string> solo = {});

// A queue item, read. Only PrivateMessage and Welcome are taken; anything else, and what
// cannot be read, is `scartato`.
struct Ricevuto {
    enum class Tipo { scartato, welcome, commit, applicazione } tipo = Tipo::scartato;
    std::optional<mls::Welcome> welcome;
    std::string gruppo;      // hex group id (commit, application message)
    std::string mittente;    // account of the sender's leaf
    std::string dispositivo;
    cripto::Bytes chiave_mittente;  // the sender's account key, for the key-change check
    bool rimosso = false;    // a commit that removed this device
    bool gruppo_ignoto = false;  // for a group this device does not hold (yet: its Welcome may follow)
    // The group's members as the item found them (the same after an application
    // message); for a commit also the leaves it added and removed (a reused leaf counts
    // as both).
    std::vector<mls::Membro> membri_prima;
    std::vector<mls::Membro> aggiunti, tolti;
    std::uint64_t epoca = 0;  // the group's epoch after it
    json::object payload;    // an application message, as leggi_payload keeps it
};

// Decodes base64 → MLS message and, for a group this device holds, processes it (a
// commit is merged, a message decrypted) and saves the group. Rich content is judged in
// the context of the group's chat.
Ricevuto leggi_elemento(Sessione& s, std::string_view dati_base64);

}  // namespace messaggi
