/*
 * Works on chats held as JSON in the session state; the commands that change them edit the state
 * in place and call s.salva() once, at the end. An attachment lives in two places, a record inside
 * its message and a file in s.file(), so freeing space has to touch both. spazio and libera_spazio
 * measure copies with the same helper, which keeps the reported and the freed bytes comparable.
 * Bad requests end in ErroreChiamata, thrown before the state is touched.
 */
#include "messaggi/gestione_chat.h"

#include <boost/json.hpp>
#include <ctime>

#include "allegati/record.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/indice.h"
#include "messaggi/payload.h"
#include "messaggi/testi.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

namespace messaggi {
namespace {

// The only kinds with a download setting: spazio reports exactly these keys, and imposta_scarica
// ignores others in a request.
constexpr std::array impostazioni_scarica = {"foto", "video", "file"};

// Returns a reference into the session state, not a copy, so what libera_spazio and elimina_chat
// write through it is what s.salva() then stores. An unknown id ends the command with 404.
json::object& chat_richiesta(Sessione& s, const Dati& d) {
    json::object* chat = trova_chat(s.stato(), d.stringa("chat"));
    if (!chat) throw ErroreChiamata(chat_non_trovata_comando, 404);
    return *chat;
}

// The attachment of a message and the size of its local copy (0 when there is none).
const json::object* allegato_di(const json::value& m) {
    const auto* o = m.if_object();
    const auto* a = o ? o->if_contains("allegato") : nullptr;
    return a && a->is_object() ? &a->get_object() : nullptr;
}

// The size is the record's: a copy the host keeps outside is not read to count it.
std::int64_t byte_locali(Sessione& s, const json::value& m) {
    // get_object() needs `m` to be an object; callers make sure of it by calling allegato_di
    // first.
    const auto* a = allegati::di(m.get_object());
    if (!a || !vero_di(*a, "locale")) return 0;
    const std::string aid = stringa_di(*a, "aid");
    // The aid becomes part of a file name, so it is validated before file_di sees it. A record
    // marked local whose file is gone counts as 0.
    return allegati::aid_valido(aid) && s.file().esiste(allegati::file_di(aid)) ? intero_di(*a, "byte") : 0;
}

// Takes milliseconds, drops the fraction of a second and formats in the device's time zone.
std::string data_ora(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char testo[32];
    std::strftime(testo, sizeof testo, "%d/%m/%Y %H:%M", &tm);
    return testo;
}

}  // namespace

// Only the file goes; the record keeps its "locale" flag. libera_spazio therefore updates the
// record itself, while elimina_chat drops the messages altogether.
void togli_allegato(Sessione& s, const json::object& messaggio) {
    const auto* a = allegati::di(messaggio);
    const std::string aid = a ? stringa_di(*a, "aid") : "";
    if (allegati::aid_valido(aid) && s.file().esiste(allegati::file_di(aid))) s.file().remove(allegati::file_di(aid));
}

json::object& chat_dei_salvati(archivio::StatoNucleo& stato) {
    // operator[] inserts a null value when the key is missing, so the is_object() test covers both
    // first use and a damaged entry.
    json::value& v = stato.chat[chat_salvati];
    if (!v.is_object())
        v = json::object{{"id", chat_salvati}, {"tipo", chat_salvati}, {"nome", "Messaggi salvati"},
                         {"gruppi", json::array{}}, {"messaggi", json::array{}}};
    return v.get_object();
}

// A chat named "a/b" gives "Chat a_b.txt" and one named ".." gives "Chat _.txt". Replacing single
// bytes cannot break UTF-8, whose multi-byte characters hold no ASCII bytes.
std::string nome_esportazione(const std::string& nome_chat) {
    std::string pulito = testo::senza_controlli(nome_chat);
    for (char& c : pulito)
        if (c == '/' || c == '\\') c = '_';
    if (pulito == "." || pulito == "..") pulito = "_";
    return "Chat " + pulito + ".txt";
}

// Sums local attachments per chat and per kind: photos of 300 and 200 bytes and a video of 1000
// give "foto" 500, "video" 1000 and "byte" 1500. Chats with nothing to free are left out of the
// list.
json::value spazio(Sessione& s, const Dati&) {
    json::array chat;
    std::int64_t totale = 0;
    for (const auto& [id, c] : std::as_const(s.stato().chat)) {
        const auto* o = c.if_object();
        const auto* messaggi = o ? o->if_contains("messaggi") : nullptr;
        if (!messaggi || !messaggi->is_array()) continue;
        json::object tipi;
        std::int64_t byte = 0;
        for (const auto& m : messaggi->get_array()) {
            const auto* a = allegato_di(m);
            if (!a) continue;
            const std::int64_t n = byte_locali(s, m);
            if (n == 0) continue;
            auto& per_tipo = tipi[stringa_di(*a, "tipo")];
            // A kind seen for the first time is still null here, so it starts from 0.
            per_tipo = (per_tipo.is_int64() ? per_tipo.get_int64() : 0) + n;
            byte += n;
        }
        if (byte == 0) continue;
        chat.push_back(json::object{{"chat", id}, {"nome", stringa_di(*o, "nome")}, {"byte", byte}, {"tipi", std::move(tipi)}});
        totale += byte;
    }
    json::object scarica;
    for (const char* k : impostazioni_scarica) {
        auto it = s.stato().scarica.find(k);
        // A kind the user never set is reported as "sempre".
        scarica[k] = it == s.stato().scarica.end() ? "sempre" : it->second;
    }
    return json::object{{"chat", std::move(chat)}, {"totale", totale}, {"scarica", std::move(scarica)},
                        {"wifi", s.nucleo().wifi()}};
}

// Frees the local copies of the requested kinds in one chat; the messages stay, and an empty
// "tipi" array frees nothing.
json::value libera_spazio(Sessione& s, const Dati& d) {
    json::object& chat = chat_richiesta(s, d);
    const auto* tipi = d.campo("tipi");
    if (!tipi || !tipi->is_array()) throw ErroreChiamata("Valore non valido", 400);
    std::int64_t liberati = 0, file = 0;
    for (auto& m : messaggi_di(chat)) {
        const auto* a = allegato_di(m);
        if (!a || std::find(tipi->get_array().begin(), tipi->get_array().end(), a->at("tipo")) == tipi->get_array().end())
            continue;
        // Must be measured before togli_allegato: once the file is gone byte_locali returns 0 and
        // the freed total would be wrong.
        const std::int64_t n = byte_locali(s, m);
        if (n == 0) continue;
        togli_allegato(s, m.get_object());
        auto& allegato = m.get_object()["allegato"].get_object();
        // With "locale" false, later calls to spazio and libera_spazio skip this message; "tolto"
        // records that the copy was removed.
        allegato["locale"] = false;
        allegato["tolto"] = true;
        liberati += n;
        ++file;
    }
    s.salva();
    return json::object{{"liberati", liberati}, {"file", file}};
}

json::value imposta_scarica(Sessione& s, const Dati& d) {
    const auto* o = d.valore().if_object();
    if (!o) throw ErroreChiamata("Valore non valido", 400);
    // Values are collected first and applied only when all are valid: {"foto": "mai", "video":
    // "x"} throws 400 and leaves "foto" as it was. Absent keys keep their setting.
    std::map<std::string, std::string> nuove;
    for (const char* k : impostazioni_scarica) {
        const auto* v = o->if_contains(k);
        if (!v) continue;
        if (!v->is_string() || (v->get_string() != "sempre" && v->get_string() != "wifi" && v->get_string() != "mai"))
            throw ErroreChiamata("Valore non valido", 400);
        nuove[k] = v->get_string();
    }
    for (auto& [k, v] : nuove) s.stato().scarica[k] = v;
    s.salva();
    return json::object{{"ok", true}};
}

// Hands the network state to the Nucleo, where spazio reads it back; it is not part of the session
// state, so no s.salva() follows.
json::value rete(Sessione& s, const Dati& d) {
    s.nucleo().imposta_wifi(d.booleano("wifi"));
    return json::object{{"ok", true}};
}

json::value esporta_chat(Sessione& s, const Dati& d) {
    const json::object& chat = chat_richiesta(s, d);
    const std::string nome = stringa_di(chat, "nome");
    std::string testo = "Chat «" + nome + "» esportata da Orvena Chat";
    // The two branches differ in value category, so the loop runs over a temporary copy, kept
    // alive by the range-for. A chat without messages exports just the heading.
    for (const auto& m : chat.contains("messaggi") && chat.at("messaggi").is_array() ? chat.at("messaggi").get_array()
                                                                                       : json::array{}) {
        const auto* o = m.if_object();
        if (!o) continue;
        testo += "\n[" + data_ora(intero_di(*o, "ts")) + "] ";
        if (stringa_di(*o, "tipo") == "sistema") {
            // a line of the core's own: no sender
        } else if (vero_di(*o, "mio")) {
            testo += "Tu: ";
        } else {
            const std::string da = stringa_di(*o, "da");
            const std::string chi = nome_di(s.stato(), da);
            // A sender without a known name is shown by id.
            testo += (chi.empty() ? da : chi) + ": ";
        }
        testo += anteprima(*o);
    }
    return json::object{{"nome", nome_esportazione(nome)}, {"testo", std::move(testo)}};
}

json::value elimina_chat(Sessione& s, const Dati& d) {
    json::object& chat = chat_richiesta(s, d);
    // Checked before anything is removed, so a refused request changes nothing.
    if (stringa_di(chat, "tipo") == chat_salvati) throw ErroreChiamata("I messaggi salvati non si eliminano: svuotali", 400);
    const std::string id = d.stringa("chat");
    // The files go first, because the aids needed to find them are in the messages emptied below.
    for (const auto& m : messaggi_di(chat))
        if (m.is_object()) togli_allegato(s, m.get_object());
    togli_chat_dall_indice(s, id);
    chat["messaggi"] = json::array{};
    chat["non_letti"] = 0;
    chat.erase("da_leggere");
    // The chat entry stays in the state, emptied and marked, rather than being erased from the
    // map.
    chat["eliminata"] = true;
    s.salva();
    return json::object{{"ok", true}};
}

}  // namespace messaggi
