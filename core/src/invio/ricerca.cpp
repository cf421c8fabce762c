/*
 * Answers three read-only questions about the stored chats. Search takes hits from the index on
 * disk and resolves each one against the chats in memory; the media listing sorts one chat's
 * messages into three arrays; the common groups are found by reading the members of each group
 * chat. The first two build their entries with the same small summary of a message, to which each
 * adds its own fields.
 */
#include "invio/ricerca.h"

#include <boost/json.hpp>
#include <utility>

#include "gruppi/chat_gruppo.h"
#include "invio/azione.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/indice.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_mls.h"

namespace messaggi {
namespace {

json::object voce(const json::object& m) {
    return json::object{{"id", stringa_di(m, "id")},
                        {"mio", vero_di(m, "mio")},
                        {"ts", intero_di(m, "ts")},
                        {"da", stringa_di(m, "da")},
                        {"testo", stringa_di(m, "testo")}};
}

// Rich content of kind "link" counts even when the text has no address; otherwise either scheme
// anywhere in the text is enough, matched in lower case.
bool ha_link(const json::object& m) {
    const auto* x = m.if_contains("extra");
    if (x && x->is_object() && stringa_di(x->get_object(), "k") == "link") return true;
    const std::string t = stringa_di(m, "testo");
    return t.find("https://") != std::string::npos || t.find("http://") != std::string::npos;
}

}  // namespace

json::value az_cerca(Sessione& s, const std::string&, const json::object& d) {
    const Indice indice(s.file());
    const bool anche_bloccate = vero_di(d, "bloccate");
    json::array risultati;
    // A hit is skipped when its chat is gone, when the message is no longer there, or when the
    // chat is locked and the request did not ask for those. The skipping comes after the search,
    // so the answer can hold fewer entries than the index found.
    for (const auto& t : indice.cerca(stringa_di(d, "testo"), max_risultati)) {
        const json::object* chat = trova_chat(std::as_const(s.stato()), t.chat);
        if (!chat || (vero_di(*chat, "bloccata") && !anche_bloccate)) continue;
        const auto i = indice_messaggio(*chat, t.id);
        if (i < 0) continue;
        json::object r = voce(chat->at("messaggi").as_array()[static_cast<std::size_t>(i)].as_object());
        r["chat"] = t.chat;
        r["nomeChat"] = stringa_di(*chat, "nome");
        r["tipoChat"] = stringa_di(*chat, "tipo");
        // The sender's name as the list shows it, not only the account id.
        r["nomeDa"] = vero_di(r, "mio") ? "" : nome_di(s.stato(), stringa_di(r, "da"));
        // For the user's own messages the sender's name is left empty; for others it can be empty
        // too, when neither the address book nor the profiles know the account.
        risultati.push_back(std::move(r));
    }
    return json::object{{"risultati", std::move(risultati)}, {"indicizzati", indice.quanti()}};
}

json::value az_media(Sessione& s, const std::string& chat, const json::object&) {
    json::array media, link, documenti;
    for (const auto& v : messaggi_di(chat_esistente(s, chat))) {
        const auto* m = v.if_object();
        // Deleted messages keep their place in the chat with no content, so they are passed over.
        if (!m || vero_di(*m, "eliminato")) continue;
        const auto* a = m->if_contains("allegato");
        // An attachment is looked at before links: a photo whose caption holds an address is
        // listed under media and not again under links.
        if (a && a->is_object()) {
            json::object r = voce(*m);
            r["allegato"] = *a;
            const std::string tipo = stringa_di(a->get_object(), "tipo");
            (tipo == "file" || tipo == "vocale" ? documenti : media).push_back(std::move(r));
        } else if (ha_link(*m)) {
            link.push_back(voce(*m));
        }
    }
    return json::object{{"media", std::move(media)}, {"link", std::move(link)}, {"documenti", std::move(documenti)}};
}

json::value az_gruppi_comuni(Sessione& s, const std::string& chat, const json::object&) {
    const std::string contatto = stringa_di(chat_esistente(s, chat), "contatto");
    json::array gruppi;
    // A chat without a contact, such as a group, has nothing to compare and gets an empty list.
    if (contatto.empty()) return json::object{{"gruppi", std::move(gruppi)}};
    std::vector<std::string> ids;
    for (const auto& [id, c] : std::as_const(s.stato().chat))
        if (c.is_object() && conversazioni::e_gruppo(c.get_object())) ids.emplace_back(id);
    for (const auto& id : ids) {
        const json::object& c = *trova_chat(s.stato(), id);
        auto g = gruppo_della_chat(s, c);
        if (!g) continue;
        const auto membri = gruppi_mls::account_dei_membri(*g);
        // Membership comes from the group's own state and not from the chat record, and a chat
        // whose group cannot be loaded is left out.
        if (std::find(membri.begin(), membri.end(), contatto) == membri.end()) continue;
        gruppi.push_back(json::object{{"id", id},
                                      {"nome", stringa_di(c, "nome")},
                                      {"membri", membri.size()},
                                      {"foto", c.contains("foto") && !c.at("foto").is_null()}});
    }
    return json::object{{"gruppi", std::move(gruppi)}};
}

}  // namespace messaggi
