// StatoNucleo: the account's state record, kept as compact JSON in `stato.bin`.
// Records whose shape belongs to features not built yet are kept as JSON values.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archivio/registro_chat.h"
#include "cripto/bytes.h"

namespace archivio {

using cripto::Bytes;
namespace json = boost::json;

struct FotoRiferimento {
    std::string fid;
    std::string chiave;
    std::string nonce;
    std::string sha256;
};

struct Privacy {
    std::string foto = "contatti";
    std::string ultimo = "contatti";
    std::string info = "contatti";
    bool letture = true;
    bool anteprima = true;
    bool modifica_illimitata = false;
    std::vector<std::string> foto_lista;
    std::vector<std::string> ultimo_lista;
    std::vector<std::string> info_lista;
    std::string gruppi = "tutti";
    std::vector<std::string> gruppi_lista;
};

struct StatoNucleo {
    std::vector<std::string> ufficiali;
    std::optional<std::string> id;
    std::optional<std::string> token;
    std::optional<std::string> proxy;
    std::optional<std::string> numero;
    std::optional<std::string> nome_utente;
    std::optional<std::string> nome_profilo;
    std::optional<Bytes> firma_pub;
    RegistroChat chat;  // chat id -> chat record
    std::map<std::string, std::string> gruppo_chat;
    std::map<std::string, Bytes> chiavi_note;
    std::map<std::string, std::vector<Bytes>> chiavi_viste;
    std::map<std::string, std::string> scarica;
    json::object grandi;  // job id -> large-file job record
    std::map<std::string, std::string> profili;
    std::map<std::string, std::pair<std::int64_t, std::uint32_t>> rinnovi;
    std::set<std::string> bloccati;
    std::map<std::string, std::string> rubrica;
    std::optional<FotoRiferimento> foto_mia;
    std::string info_mia;
    Privacy privacy;
    std::map<std::string, FotoRiferimento> foto_contatti;
    std::map<std::string, std::string> info_contatti;
    std::map<std::string, std::int64_t> ultimo_accesso;
    std::uint64_t ultimo_seq = 0;
    std::uint64_t gen = 0;
    json::array liste;
    bool nascondi_bloccate = false;
    std::set<std::string> rubrica_iscritti;
    bool rubrica_controllata = false;
    std::optional<std::string> codice_bloccate;
    std::string sale_bloccate;
    json::array chiamate;
    std::optional<std::string> dispositivo;
    std::optional<Bytes> chiave_account;
    std::optional<std::string> certificato;
    std::optional<json::object> collega;
    json::array collegamenti;
    std::string dv;
    std::map<std::string, std::string> dispositivi_noti;
    std::optional<json::object> backup;
    std::map<std::string, std::int64_t> rientri_visti;
    json::array storie_mie;
    std::map<std::string, json::array> storie;
    json::value privacy_storie;
    std::vector<std::string> amici_stretti;
    json::array archivio_storie;
    json::array evidenza;
    std::map<std::string, json::array> evidenza_contatti;
    std::set<std::string> storie_silenziate;
    json::array programmati;
    bool e_bot = false;
    std::string privacy_gruppi_invio;
    // Group posts that must reach the server: by hex group id, `commit` (the body of a
    // commit this device made, pending until the server's answer is known), `welcome_dopo`
    // (its Welcome, posted once the commit is accepted) and `welcome` (Welcome bodies
    // still to post).
    json::object invii_gruppo;
    // Delivery receipts made by a pass, by chat: the message ids, posted by the next pass
    // once the archive that applied those messages is written.
    json::object ricevute_in_uscita;
    // Queue items of groups whose Welcome has not come yet: `gruppo` (hex), `dati` (the
    // item), `arrivo` (ms); applied when it comes, dropped past 500 or a day.
    json::array in_attesa_welcome;
};

// Compact JSON, fields in the record's order.
std::string scrivi_stato(const StatoNucleo& stato);
// The same, as the file's bytes. `prima` is the stato.bin there now: its size tells about
// how long the new one will be, and when the record wrote it (`chat.versione_scritta()`
// names its version), `prima_nostro` lets the chats that did not change be copied from it.
Bytes scrivi_stato_byte(const StatoNucleo& stato, const Bytes* prima = nullptr, bool prima_nostro = false);
// Missing fields take their defaults, unknown fields are ignored, null reads as the
// default. Malformed JSON or a field of the wrong type throws ErroreArchivio with the
// parser's message. Chats written by older versions are repaired.
StatoNucleo leggi_stato(std::string_view testo);

// The privacy record alone, in the same form; reading throws ErroreArchivio as above.
json::value scrivi_privacy(const Privacy& privacy);
Privacy leggi_privacy(const json::value& v);

}  // namespace archivio
