// A message the user writes, sent and kept: the one path for every text or attachment
// that leaves this device as the user's message.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

class Sessione;

namespace messaggi {

namespace json = boost::json;

inline constexpr std::int64_t stato_in_attesa = 0;
inline constexpr std::int64_t stato_inviato = 1;
inline constexpr std::int64_t stato_fallito = 9;
inline constexpr std::int64_t finestra_modifica_ms = 900'000;  // edits after sending, unless unlimited
inline constexpr const char* account_sparito = "Questo account non esiste più su Orvena Chat.";

// The options of a text beyond the text itself.
struct OpzioniTesto {
    std::optional<json::object> x;  // rich content
    std::vector<std::string> menzioni;
    bool muto = false;
    std::string cita;  // id of the quoted message
    std::string argomento;
    std::string commento_a;
    std::int64_t inoltri = 0;
    bool inoltrato = false;
};

// The payload of a text as the sender builds it (not yet sent): "testo", id, ts, text, and
// the options that apply; the quote taken from the stored message.
json::object payload_testo(Sessione& s, const std::string& chat_id, const std::string& testo, const OpzioniTesto& o);

// Sends a message people write ("testo" or "allegato"; `id` and `ts` set when absent):
// the sender's rules (the group's, slow mode), then stored as the user's, waiting (0),
// and saved; posted; accepted (1) or failed (9). With no answer from the server it stays
// waiting, to be offered again, and the error is thrown. In the saved-messages chat it is
// only stored. Answers the sending result: `id`, `ts`, `stato`.
json::object invia_messaggio(Sessione& s, const std::string& chat_id, json::object payload);

// The sender's rules for this payload in this chat (the group's, slow mode), the same the
// receivers apply; throws ErroreChiamata. Nothing is stored.
void controlla_diritti(Sessione& s, const json::object& chat, const json::object& payload);

// The refusal of slow mode for `attesa_ms` still to wait: "Modalità lenta: puoi scrivere di
// nuovo tra {}." with " s" up to 59 s, else whole minutes rounded up and " min".
std::string testo_lento(std::int64_t attesa_ms);

}  // namespace messaggi
