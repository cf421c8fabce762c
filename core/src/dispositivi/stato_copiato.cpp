/*
 * Builds the copy of the state for a new device by writing the real state as text and parsing it
 * back, so the cuts are made on a separate JSON tree and the principal's record stays as it was.
 * Credentials, group data and pending work are blanked first, then each chat is cut to its last
 * messages. Only then is the whole text measured, and the oldest messages over all chats go if it
 * is too long.
 */
#include "dispositivi/stato_copiato.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <map>
#include <vector>

namespace collega {

namespace json = boost::json;

namespace {

// The last messages only; attachment files stay on the principal.
void riduci_chat(json::object& chat) {
    // Done before the early return, so a chat without a message list loses these too.
    chat.erase("suono");
    chat["gruppi"] = json::array{};
    auto* messaggi = chat.if_contains("messaggi");
    if (!messaggi || !messaggi->is_array()) return;
    auto& lista = messaggi->get_array();
    // The end of the list is kept: 450 messages lose their first 150. Without the guard the
    // unsigned difference would wrap on a shorter list.
    if (lista.size() > messaggi_copiati)
        lista.erase(lista.begin(), lista.begin() + static_cast<std::ptrdiff_t>(lista.size() - messaggi_copiati));
    for (auto& m : lista)
        if (auto* o = m.if_object())
            if (auto* allegato = o->if_contains("allegato"); allegato && allegato->is_object())
                allegato->get_object()["locale"] = false;
}

// A message without an integer time counts as 0, so it sorts among the oldest and is dropped
// early.
std::int64_t ts_di(const json::value& m) {
    const auto* o = m.if_object();
    const auto* ts = o ? o->if_contains("ts") : nullptr;
    return ts && ts->is_int64() ? ts->get_int64() : 0;
}

// Drops the oldest messages across all chats until the copy's text is `limite` at most.
void entro(json::object& chat, std::size_t dimensione, std::size_t limite) {
    if (dimensione <= limite) return;
    // Refers to a message by list and index, which holds only while no list changes; that is why
    // messages are first marked and removed afterwards.
    struct Voce {
        std::int64_t ts;
        json::array* messaggi;
        std::size_t indice;
    };
    std::vector<Voce> tutti;
    for (auto& [id, c] : chat) {
        auto* o = c.if_object();
        auto* messaggi = o ? o->if_contains("messaggi") : nullptr;
        if (!messaggi || !messaggi->is_array()) continue;
        auto& lista = messaggi->get_array();
        for (std::size_t i = 0; i < lista.size(); ++i) tutti.push_back({ts_di(lista[i]), &lista, i});
    }
    // A stable sort keeps messages with equal times in list order, so the earlier one goes first.
    std::stable_sort(tutti.begin(), tutti.end(), [](const Voce& a, const Voce& b) { return a.ts < b.ts; });
    std::map<json::array*, std::vector<bool>> via;
    std::size_t tolti = 0;
    for (const auto& v : tutti) {
        // With a size of 1000, a limit of 900 and messages of 59 bytes, each counts 60 with its
        // comma: after two, 880 is left and the loop ends.
        if (dimensione - tolti <= limite) break;
        tolti += json::serialize((*v.messaggi)[v.indice]).size() + 1;  // with its comma
        auto& segni = via[v.messaggi];
        segni.resize(v.messaggi->size());
        segni[v.indice] = true;
    }
    for (auto& [messaggi, segni] : via) {
        json::array tenuti;
        for (std::size_t i = 0; i < messaggi->size(); ++i)
            if (!segni[i]) tenuti.push_back(std::move((*messaggi)[i]));
        *messaggi = std::move(tenuti);
    }
}

}  // namespace

json::value stato_da_copiare(const archivio::StatoNucleo& stato) {
    json::value copia = json::parse(archivio::scrivi_stato(stato));
    auto& o = copia.get_object();
    // The new device gets its own account key and certificate as separate fields of the link
    // package, beside this copy.
    for (const char* campo : {"token", "firma_pub", "dispositivo", "chiave_account", "certificato", "collega", "backup",
                              "codice_bloccate"})
        o[campo] = nullptr;
    o["gruppo_chat"] = json::object{};
    o["rinnovi"] = json::object{};
    o["collegamenti"] = json::array{};
    // The principal's own work stays with it: its scheduled sends, transfers, group posts.
    o["programmati"] = json::array{};
    o["grandi"] = json::object{};
    o["invii_gruppo"] = json::object{};
    o["dv"] = "";
    o["ultimo_seq"] = 0;
    o["gen"] = 0;
    for (auto& [id, chat] : o["chat"].get_object())
        if (chat.is_object()) riduci_chat(chat.get_object());
    entro(o["chat"].get_object(), json::serialize(copia).size(), byte_copiati);
    return copia;
}

}  // namespace collega
