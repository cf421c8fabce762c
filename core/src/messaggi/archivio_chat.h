// Chat and message records as the account record keeps them (`stato.bin`): storing a
// message once, expiry, unread counters and the delivery state over recipients.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "archivio/stato_nucleo.h"
#include "nucleo/chiamata.h"  // stringa_di

class Sessione;

namespace messaggi {

namespace json = boost::json;
class Indice;

inline constexpr const char* chat_salvati = "salvati";
// A chat's earliest message expiry (0: none); absent in records of older versions, which
// are looked through once and then carry it.
inline constexpr const char* scade_prima = "scade_prima";

// The chat record; nullptr when there is none. Through a non-const state the chat counts
// as changed at the next save: read-only callers pass a const one.
json::object* trova_chat(archivio::StatoNucleo& stato, std::string_view id);
const json::object* trova_chat(const archivio::StatoNucleo& stato, std::string_view id);
// The chat's messages, made an array when missing.
json::array& messaggi_di(json::object& chat);

// Stores a message at the end of the chat: its id must be of the right form and new in
// the chat (false otherwise, nothing stored). A timer on the chat sets `scade`; a message
// from someone else (not a system line, not in the saved chat) raises `non_letti`; a
// deleted chat shows again.
bool aggiungi_messaggio(json::object& chat, json::object messaggio);
// The same, for every sender and receiver: also indexed for search (texts and captions).
// A caller storing many at once passes its own index and writes it once at the end.
bool memorizza(Sessione& s, const std::string& chat_id, json::object messaggio, Indice* indice = nullptr);
// Expiry with what goes with the messages: their search entries and attachment files.
// Whether anything went (the caller saves).
bool pota(Sessione& s);

// A system line made by the core.
json::object riga_di_sistema(std::string id, std::string testo, std::int64_t ts);

// Drops the messages whose time ran out (0 < scade <= adesso) from every chat; whether
// anything went. With `tolti`, the chat id and the message record of each go there.
bool pota_scaduti(archivio::StatoNucleo& stato, std::int64_t adesso_ms,
                  std::vector<std::pair<std::string, json::object>>* tolti = nullptr);

// The time of the chat's last activity: its last message's, else its creation's.
std::int64_t ultima_attivita(const json::object& chat);

// The index of the message with this id in the chat, or -1.
std::ptrdiff_t indice_messaggio(const json::object& chat, std::string_view id);

// A receipt from `account` (2 delivered, 3 read) on one of the user's messages: its state
// and time per recipient, and the message's state as the least advanced over
// `destinatari` (never lowered; a failed send that was delivered after all moves on).
void registra_ricevuta(json::object& messaggio, const std::string& account, int stato, std::int64_t ts,
                       const std::vector<std::string>& destinatari);
// A "listened" mark from `account`.
void registra_ascolto(json::object& messaggio, const std::string& account, std::int64_t ts);

// Per recipient: `id`, `nome`, and for `consegnato`, `letto`, `ascoltato` a time, true, or null.
json::object info_messaggio(const json::object& messaggio, const std::vector<std::pair<std::string, std::string>>& destinatari);

// The name the user knows an account by (address book, else the name it presented); "" when none.
std::string nome_di(const archivio::StatoNucleo& stato, const std::string& account);

// A 1:1 chat with a contact that still exists: when its group is gone, the next send
// makes a new one, so the user can always write in it.
bool diretta_ricostruibile(const json::object& chat);

// Reads a member as a number; 0 when absent or of another type.
std::int64_t intero_di(const json::object& o, const char* nome);
bool vero_di(const json::object& o, const char* nome);

}  // namespace messaggi
