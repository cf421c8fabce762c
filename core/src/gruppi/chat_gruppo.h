// A conversation opened for an operation: its record, its MLS group, the group's member
// order and the user, with the checks every operation on a group starts with.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <vector>

#include "archivio/stato_nucleo.h"
#include "gruppi/regole_gruppo.h"
#include "mls/gruppo.h"

class Sessione;

namespace conversazioni {

inline constexpr const char* non_e_gruppo = "Non è un gruppo";
inline constexpr const char* non_nel_gruppo = "Non è nel gruppo";

struct ChatGruppo {
    std::string id;
    mls::Gruppo gruppo;
    std::vector<MembroGruppo> ordine;
    std::string io;
    std::string gid;  // hex

    json::object& chat(Sessione& s) const;
    bool admin(Sessione& s) const;
    // The right, or ErroreChiamata(testo, 400).
    void richiedi(Sessione& s, Diritto diritto, const char* testo) const;
};

// The chat with its group: `mancante` (404) when there is no such chat, "Non fai più parte
// di questa chat" when the device no longer holds its group; with `solo_gruppi` a chat
// of another kind gives "Non è un gruppo".
ChatGruppo apri_chat_gruppo(Sessione& s, const std::string& chat_id, const char* mancante, bool solo_gruppi);

// The group's chat id: "g:" + hex group id.
std::string id_chat_gruppo(const std::string& gid);

// The name shown for an account in lines, lists and notifications: the address book, the
// name it presented, the name of its one-to-one chat, else "Utente " and the first six
// characters of its id.
std::string nome_mostrato(const archivio::StatoNucleo& stato, const std::string& account);

// The user is out of the chat's group: its ids move to `gruppi_lasciati` and the device
// forgets the group with whatever of it was still to post; with `uscito`, the line "Sei
// uscito dal gruppo." is stored. Saves.
void lascia(Sessione& s, const std::string& chat_id, bool uscito);

// A device just added to a group takes the repeat of the name, timer and settings
// (`ripetuto`) from whoever added it, until the last of them (`ultimo`).
bool e_esordio(const json::object& chat, const std::string& mittente);

// Stores a system line in the chat (and saves nothing: the caller does).
void aggiungi_riga(Sessione& s, const std::string& chat_id, const std::string& testo);

// A JSON array of strings as a vector (other members skipped).
std::vector<std::string> stringhe(const json::value* v);
json::array come_array(const std::vector<std::string>& v);

// Adds `valore` to the chat's string list `campo` when missing; removes it with `togli`.
void segna(json::object& chat, const char* campo, const std::string& valore, bool togli = false);
bool segnato(const json::object& chat, const char* campo, const std::string& valore);

}  // namespace conversazioni
