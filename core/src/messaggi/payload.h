// The application payloads devices send each other (a UTF-8 JSON object whose `t` names
// its kind): the kinds, and the rules a message passes at the sender and again at the
// receiver, so that both keep the same thing.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cripto/bytes.h"
#include "cripto/random.h"
#include "messaggi/contenuto_ricco.h"

namespace messaggi {

inline constexpr std::size_t max_testo = 65536;       // characters
inline constexpr std::int64_t max_inoltri = 1000;
inline constexpr std::size_t max_menzioni = 50;
inline constexpr const char* testo_non_valido = "Messaggio vuoto o troppo lungo";
inline constexpr const char* miniapp_solo_bot = "Le mini-app parlano solo con i bot";

// 16 lowercase hexadecimal characters: ids name archive files later.
bool id_valido(std::string_view id);
std::string nuovo_id(cripto::RandomSource& casuale);

// Every kind of the table; anything else is ignored by receivers.
bool tipo_noto(std::string_view t);
// The kinds whose sender marks them `silenzioso`.
bool silenzioso_di_natura(const json::object& payload);

// A message people write ("testo", "allegato") as it is kept: the text within its
// bounds, the forwarding count capped, at most 50 mentions of accounts, a quote of the
// right form, the rich content through its rules. At the sender a bad text throws
// ErroreChiamata with the product's text and rich content that fails is removed; at the
// receiver either makes it nullopt (the message is dropped).
enum class Lato { mittente, destinatario };
std::optional<json::object> normalizza_messaggio(json::object payload, Lato lato, const ContestoRicco& contesto);

// What a receiver takes from decrypted application data: a JSON object of a known kind
// whose `id`, when the kind has one, is of the right form; nullopt otherwise. Messages
// are normalised as above.
std::optional<json::object> leggi_payload(cripto::ByteView dati, const ContestoRicco& contesto);

}  // namespace messaggi
