#include "dispositivi/stato_copiato.h"

#include <boost/json/parse.hpp>

namespace collega {

namespace json = boost::json;

namespace {

// The last messages only; attachment files stay on the principal.
void riduci_chat(json::object& chat) {
    chat.erase("suono");
    chat["gruppi"] = json::array{};
    auto* messaggi = chat.if_contains("messaggi");
    if (!messaggi || !messaggi->is_array()) return;
    auto& lista = messaggi->get_array();
    if (lista.size() > messaggi_copiati)
        lista.erase(lista.begin(), lista.begin() + static_cast<std::ptrdiff_t>(lista.size() - messaggi_copiati));
    for (auto& m : lista)
        if (auto* o = m.if_object())
            if (auto* allegato = o->if_contains("allegato"); allegato && allegato->is_object())
                allegato->get_object()["locale"] = false;
}

}  // namespace

json::value stato_da_copiare(const archivio::StatoNucleo& stato) {
    json::value copia = json::parse(archivio::scrivi_stato(stato));
    auto& o = copia.get_object();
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
    return copia;
}

}  // namespace collega
