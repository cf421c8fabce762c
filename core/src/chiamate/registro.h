// The call history `chiamate` of the archive: one record per call, at most 500 (the oldest
// goes), and the form in which the page reads a record.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "archivio/stato_nucleo.h"

class Sessione;

namespace chiamate {

namespace json = boost::json;

inline constexpr std::size_t max_registro = 500;
inline constexpr std::int64_t squillo_ms = 60000;  // an invitation rings this long at most
inline constexpr const char* chiamata_non_trovata = "chiamata non trovata";

// A call id: 32 lowercase hexadecimal digits.
bool cid_valido(std::string_view cid);

json::object* record(archivio::StatoNucleo& stato, std::string_view cid);
// The record of `cid`, or "chiamata non trovata" (404).
json::object& record_esistente(archivio::StatoNucleo& stato, std::string_view cid);
// Appends a record (ts, inizio, fine, cid, chat, da, esito, video, uscita, link, gruppo,
// spettatore: what `campi` lacks takes its empty value).
json::object& aggiungi(archivio::StatoNucleo& stato, json::object campi);

// A ringing record past its minute reads as missed (incoming) or cancelled (outgoing).
std::string esito_letto(const json::object& r, std::int64_t adesso_ms);

// The record as the page reads it, with the chat's or contact's name, the caller's name
// and the conversation's length in seconds.
json::object per_pagina(Sessione& s, const json::object& r, std::int64_t adesso_ms);

}  // namespace chiamate
