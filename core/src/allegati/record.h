// The attachment record: what a message carries about its file (kind, server id, key,
// nonce, fingerprint, name, type, size and the interface's extras), the one set of rules
// both the sender and every receiver apply to it, and the archive file of its clear copy.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace allegati {

namespace json = boost::json;

inline constexpr std::size_t max_byte = 26'214'400;           // 25 MiB of file
inline constexpr std::size_t limite_scarica = max_byte + 16;  // and the GCM tag
inline constexpr std::size_t max_nome = 200;
inline constexpr std::size_t max_mime = 100;
inline constexpr std::size_t max_didascalia = 4096;
inline constexpr const char* mime_predefinito = "application/octet-stream";

inline constexpr const char* tipo_non_valido = "tipo di allegato non valido";
inline constexpr const char* troppo_grande = "File troppo grande (massimo 25 MB)";
inline constexpr const char* non_trovato = "allegato non trovato";
inline constexpr const char* non_disponibile = "allegato non disponibile";

bool tipo_valido(std::string_view tipo);

// The server's id of an upload: 32 lowercase hexadecimal characters. It names the clear
// copy, so a peer's id in any other form never reaches the file set.
bool aid_valido(std::string_view aid);
// "allegati/" + a valid aid.
std::string file_di(std::string_view aid);

// A file name from a person or a peer: no path separators, controls or bidi marks, at
// most 200 characters; "file" when nothing is left.
std::string nome_pulito(std::string_view nome);
// "tipo/sottotipo" in lower case, parameters dropped; the default for anything else.
std::string mime_pulito(std::string_view mime);

// The record as it travels: every field checked and cut, device-local flags removed;
// nullopt when a required field is missing or malformed.
std::optional<json::object> normalizza(const json::value& v);

// The record of a stored message, or null.
const json::object* di(const json::object& messaggio);
json::object* di(json::object& messaggio);

}  // namespace allegati
