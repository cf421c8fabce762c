/*
 * Builds notifications as JSON objects in two stages. The makers fill a common set of fields from
 * the chat, the sender and the content; `finisci` later applies the chat's settings and the
 * account's preview setting to them. A maker's empty object means that no notification is due, so
 * callers test for it before queueing the result.
 */
#include "sincronizzazione/notifiche.h"

#include <algorithm>

#include "gruppi/chat_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/testi.h"
#include "nucleo/nucleo.h"

namespace sincronizzazione {
namespace {

// The title of step 6: the contact in a one-to-one chat, "sender · group" otherwise.
std::string titolo(Sessione& s, const json::object& chat, const std::string& chi) {
    const std::string nome = conversazioni::nome_mostrato(s.stato(), chi);
    if (stringa_di(chat, "tipo") == "diretta") return nome;
    return nome + " · " + stringa_di(chat, "nome");
}

// These fields and defaults are the full set: `finisci` copies from here whatever a notification
// made elsewhere lacks.
json::object base(const std::string& chat, std::string titolo, std::string testo, const std::string& chi) {
    return json::object{{"chat", chat},     {"titolo", std::move(titolo)}, {"testo", std::move(testo)}, {"chi", chi},
                        {"menzione", false}, {"muto", false},             {"senzaSuono", false},       {"suono", ""},
                        {"riservata", false}, {"reazione", false},        {"dispositivi", false}};
}

}  // namespace

json::object per_messaggio(Sessione& s, const std::string& chat_id, const json::object& m) {
    const json::object* chat = messaggi::trova_chat(s.stato(), chat_id);
    const std::string chi = stringa_di(m, "da");
    // The sender's id is compared as well as the `mio` flag, so either one is enough to keep the
    // user's own message silent.
    if (!chat || messaggi::vero_di(m, "mio") || chi == s.stato().id.value_or("")) return {};
    json::object n = base(chat_id, titolo(s, *chat, chi), messaggi::anteprima(m), chi);
    const std::string io = s.stato().id.value_or("");
    // True only when this account's id is in the list; `finisci` uses it to let a mention through
    // a muted chat.
    if (const auto* menzioni = m.if_contains("menzioni"); menzioni && menzioni->is_array())
        n["menzione"] = std::any_of(menzioni->get_array().begin(), menzioni->get_array().end(),
                                    [&](const json::value& v) { return v.is_string() && v.get_string() == io; });
    n["senzaSuono"] = messaggi::vero_di(m, "muto");
    return n;
}

json::object per_reazione(Sessione& s, const std::string& chat_id, const std::string& chi, const std::string& emoji) {
    const json::object* chat = messaggi::trova_chat(s.stato(), chat_id);
    if (!chat) return {};
    json::object n = base(chat_id, titolo(s, *chat, chi), "Ha reagito con " + emoji, chi);
    n["reazione"] = true;
    return n;
}

json::object di_account(const std::string& testo) {
    json::object n = base("", nome_app, testo, "");
    n["dispositivi"] = true;
    return n;
}

void finisci(Sessione& s, json::object& n) {
    // Every notification carries every field, whoever made it.
    for (const auto& [campo, predefinito] : base("", "", "", ""))
        if (!n.contains(campo)) n[campo] = predefinito;
    const json::object* chat = messaggi::trova_chat(s.stato(), stringa_di(n, "chat"));
    // A notice tied to no chat, such as one from `di_account`, keeps its text and the default
    // settings.
    if (!chat) return;
    // The lock replaces title, text and sender together, since each of them would tell who wrote
    // or what.
    if (messaggi::vero_di(*chat, "bloccata")) {
        n["titolo"] = nome_app;
        n["testo"] = nuovo_messaggio;
        n["chi"] = "";
        n["riservata"] = true;
    }
    // -1 mutes with no end; another value is the time in milliseconds until which the mute lasts,
    // so a past time or 0 means not muted.
    const std::int64_t silenzio = messaggi::intero_di(*chat, "silenzio");
    const bool silenziata = silenzio == -1 || silenzio > s.nucleo().orologio().adesso_ms();
    if (silenziata && !messaggi::vero_di(n, "menzione")) n["muto"] = true;
    // Tested after the mention rule, so a message sent without sound stays mute even when it
    // mentions the user.
    if (messaggi::vero_di(n, "senzaSuono")) n["muto"] = true;
    // With previews off only the text is replaced: the title still names the sender or the group.
    if (!s.stato().privacy.anteprima && !messaggi::vero_di(n, "riservata")) n["testo"] = nuovo_messaggio;
    const std::string suono = stringa_di(*chat, "suono");  // "" is the default sound
    n["suono"] = suono;
    // Set after the `senzaSuono` test above, so a chat whose sound is "nessuno" does not become
    // `muto`.
    if (suono == "nessuno") n["senzaSuono"] = true;
}

}  // namespace sincronizzazione
