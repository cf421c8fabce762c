// The actions on one message: reactions, deletion for the user or for everybody, edits,
// stars, listened marks, info and the starred list.
#include <boost/json.hpp>

#include "allegati/record.h"
#include "gruppi/chat_gruppo.h"
#include "invio/azione.h"
#include "invio/invio.h"
#include "invio/ricezione_messaggi.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/indice.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_mls.h"
#include "vari/testo.h"

namespace messaggi {
namespace {

// 216000000 ms are 216000 seconds, that is 60 hours.
constexpr std::int64_t finestra_elimina_ms = 216'000'000;

// Tells the chat of saved messages from the others; the actions below use it to change the local
// copy without sending anything.
bool e_salvati(const json::object& chat) { return stringa_di(chat, "tipo") == chat_salvati; }

std::string campo(const json::object& d, const char* nome) { return stringa_di(d, nome); }

void richiedi_mio(const json::object& m, const char* testo) {
    if (!vero_di(m, "mio")) throw ErroreChiamata(testo, 400);
}

}  // namespace

json::value az_testo(Sessione& s, const std::string& chat, const json::object& d) {
    OpzioniTesto o;
    o.cita = campo(d, "cita");
    return invia_messaggio(s, chat, payload_testo(s, chat, campo(d, "testo"), o));
}

// An empty emoji takes the user's reaction back. The send comes before the local change, so if it
// throws, no reaction is shown that the others never got.
json::value az_reazione(Sessione& s, const std::string& chat, const json::object& d) {
    const std::string id = campo(d, "id");
    const std::string emoji = testo::primi_caratteri(campo(d, "emoji"), 16);
    json::object& m = messaggio_della_chat(s, chat, id);
    if (stringa_di(m, "tipo") == "sistema" || vero_di(m, "eliminato"))
        throw ErroreChiamata("Non si può reagire a questo messaggio", 400);
    if (!e_salvati(chat_esistente(s, chat)))
        invia_payload(s, chat, json::object{{"t", "reazione"}, {"id", id}, {"emoji", emoji}});
    // The message is looked up again because the send works on the same session, and the earlier
    // reference may no longer be good.
    json::object& dopo = messaggio_della_chat(s, chat, id);
    // Reactions are keyed by account id, so each account has one at most and a new emoji replaces
    // the old one.
    if (!dopo["reazioni"].is_object()) dopo["reazioni"] = json::object{};
    if (emoji.empty()) dopo["reazioni"].get_object().erase(s.stato().id.value_or(""));
    else dopo["reazioni"].get_object()[s.stato().id.value_or("")] = emoji;
    s.salva();
    return json::object{{"ok", true}, {"emoji", emoji}};
}

json::value az_elimina_me(Sessione& s, const std::string& chat, const json::object& d) {
    const std::string id = campo(d, "id");
    // The attachment and the index entry go first, while the message can still be found by its id.
    togli_allegato(s, messaggio_della_chat(s, chat, id));
    togli_dall_indice(s, chat, id);
    auto& lista = messaggi_di(chat_esistente(s, chat));
    // indice_messaggio gives a negative number for an unknown id, which would point before the
    // start of the list; the lookup at the top must therefore have succeeded.
    lista.erase(lista.begin() + indice_messaggio(chat_esistente(s, chat), id));
    s.salva();
    return json::object{{"ok", true}};
}

// Tells the others first, then removes the server's copy of the attachment, then empties the local
// message. If the first send throws, nothing has been changed yet.
json::value az_elimina_tutti(Sessione& s, const std::string& chat, const json::object& d) {
    const std::string id = campo(d, "id");
    const json::object& m = messaggio_della_chat(s, chat, id);
    richiedi_mio(m, "Puoi eliminare per tutti solo i tuoi messaggi");
    if (e_salvati(chat_esistente(s, chat)))
        throw ErroreChiamata("Nei messaggi salvati si elimina solo da questo telefono", 400);
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    // The limit itself is still allowed: a message is deletable when exactly 216000000 ms old and
    // refused one millisecond later.
    if (adesso - intero_di(m, "ts") > finestra_elimina_ms)
        throw ErroreChiamata("È passato troppo tempo: puoi eliminarlo solo per te", 400);
    invia_payload(s, chat, json::object{{"t", "elimina"}, {"id", id}, {"ts", adesso}});
    // The server's copy goes too; if that fails it expires there, unreadable without the key.
    if (const json::object* a = allegati::di(messaggio_della_chat(s, chat, id))) {
        // Large files keep their server id in another field and live under another path, so the
        // same flag must choose both.
        const bool grande = vero_di(*a, "grande");
        const std::string id_server = stringa_di(*a, grande ? "gid" : "aid");
        // The id becomes part of the request path, so one that does not pass the check is never
        // sent.
        if (allegati::aid_valido(id_server)) {
            try {
                s.server_api().elimina((grande ? "/v1/grandi/" : "/v1/allegati/") + id_server);
            } catch (const ErroreChiamata&) {
            }
        }
    }
    // This comes after the server deletion, which still needed the ids in the attachment record.
    svuota_messaggio(s, chat, messaggio_della_chat(s, chat, id));
    s.salva();
    return json::object{{"ok", true}};
}

// Sends the new text first and changes the local copy afterwards. In saved messages there is
// neither a send nor a time limit.
json::value az_modifica(Sessione& s, const std::string& chat, const json::object& d) {
    const std::string id = campo(d, "id");
    const std::string nuovo = campo(d, "testo");
    const json::object& m = messaggio_della_chat(s, chat, id);
    richiedi_mio(m, "Puoi modificare solo i tuoi messaggi");
    if (testo::spazi_tolti(nuovo).empty()) throw ErroreChiamata("Il messaggio non può essere vuoto", 400);
    if (testo::caratteri(nuovo) > max_testo) throw ErroreChiamata(testo_non_valido, 400);
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    // This setting lifts the time limit on the user's side and is also written in the payload, so
    // the recipients can tell such an edit from one made in time.
    const bool illimitata = s.stato().privacy.modifica_illimitata;
    if (!e_salvati(chat_esistente(s, chat))) {
        if (!illimitata && adesso - intero_di(m, "ts") > finestra_modifica_ms)
            throw ErroreChiamata("Si può modificare solo entro 15 minuti dall'invio", 400);
        json::object p{{"t", "modifica"}, {"id", id}, {"testo", nuovo}, {"ts", adesso}};
        if (illimitata) p["illimitata"] = true;
        invia_payload(s, chat, std::move(p));
    }
    // Looked up again after the send, as in az_reazione.
    json::object& dopo = messaggio_della_chat(s, chat, id);
    dopo["testo"] = nuovo;
    dopo["modificato"] = adesso;
    // Without this, search would go on using the text from before the edit.
    indicizza(s, chat, id, nuovo);
    s.salva();
    return json::object{{"ok", true}};
}

// A star stays on this device and nothing is sent. It also protects the message when az_svuota
// clears the chat.
json::value az_stella(Sessione& s, const std::string& chat, const json::object& d) {
    const bool si = vero_di(d, "si");
    messaggio_della_chat(s, chat, campo(d, "id"))["stella"] = si;
    s.salva();
    return json::object{{"ok", true}, {"stella", si}};
}

// Marks several messages and reports them in one payload. Unknown ids are skipped, so one missing
// message does not stop the rest.
json::value az_ascoltato(Sessione& s, const std::string& chat, const json::object& d) {
    json::array ids;
    for (const auto& id : conversazioni::stringhe(d.if_contains("ids"))) {
        json::object& c = chat_esistente(s, chat);
        const auto i = indice_messaggio(c, id);
        if (i < 0) continue;
        auto& m = messaggi_di(c)[static_cast<std::size_t>(i)].as_object();
        // The user's own messages and those already marked are passed over, so calling again with
        // the same ids, or repeating an id, reports nothing twice.
        if (vero_di(m, "mio") || vero_di(m, "ascoltato")) continue;
        m["ascoltato"] = true;
        ids.emplace_back(id);
    }
    // With nothing newly marked there is nothing to tell the sender.
    if (!ids.empty() && !e_salvati(chat_esistente(s, chat)))
        invia_payload(s, chat, json::object{{"t", "ascoltato"}, {"ids", ids}});
    s.salva();
    return json::object{{"ok", true}};
}

json::value az_info(Sessione& s, const std::string& chat, const json::object& d) {
    const json::object& m = messaggio_della_chat(s, chat, campo(d, "id"));
    std::vector<std::pair<std::string, std::string>> destinatari;
    const std::string io = s.stato().id.value_or("");
    // The recipients are the group's current members without the user; a chat without a group
    // leaves the list empty.
    if (auto g = gruppo_della_chat(s, chat_esistente(s, chat)))
        for (const auto& a : gruppi_mls::account_dei_membri(*g))
            if (a != io) destinatari.emplace_back(a, conversazioni::nome_mostrato(s.stato(), a));
    json::object out = info_messaggio(m, destinatari);
    out["id"] = m.at("id");
    out["ts"] = intero_di(m, "ts");
    out["stato"] = intero_di(m, "stato");
    return out;
}

// Walks every chat, so the result is grouped by chat and not sorted by time. Each entry carries
// its chat's id and name, since the messages come from different places.
json::value az_stellati(Sessione& s, const std::string&, const json::object&) {
    json::array out;
    for (const auto& [id, c] : std::as_const(s.stato().chat)) {
        const auto* chat = c.if_object();
        const auto* lista = chat ? chat->if_contains("messaggi") : nullptr;
        if (!lista || !lista->is_array()) continue;
        for (const auto& v : lista->get_array()) {
            const auto* m = v.if_object();
            if (!m || !vero_di(*m, "stella")) continue;
            out.push_back(json::object{{"chat", std::string(id)},
                                       {"nomeChat", stringa_di(*chat, "nome")},
                                       {"id", stringa_di(*m, "id")},
                                       {"mio", vero_di(*m, "mio")},
                                       {"ts", intero_di(*m, "ts")},
                                       {"da", stringa_di(*m, "da")},
                                       {"testo", stringa_di(*m, "testo")}});
        }
    }
    return json::object{{"messaggi", std::move(out)}};
}

}  // namespace messaggi
