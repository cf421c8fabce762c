/*
 * Turns the stored chat and message records into the JSON the interface draws, and handles two
 * actions on a chat: marking it read and setting its timer. `voce_chat` builds a chat's head, used
 * both for the list and for an opened chat, and `messaggio_vista` builds one bubble. The entry
 * points run inside `bloccato`, which hands them the session; the two that read drop expired
 * messages first, so previews and counts do not show them. Reading goes through a const state,
 * because a non-const lookup marks the chat for rewriting at the next save.
 */
#include "messaggi/elenco_chat.h"

#include <algorithm>
#include <utility>
#include <boost/json.hpp>

#include "contatti/presenza.h"
#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/payload.h"
#include "messaggi/testi.h"
#include "nucleo/nucleo.h"

namespace messaggi {
namespace {

constexpr std::int64_t inoltrato_spesso = 5;  // forwards from which a message counts as forwarded many times

const json::object* oggetto(const json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

// Whether this device still holds one of the chat's groups (the saved chat needs none).
bool attiva(Sessione& s, const json::object& chat) {
    if (stringa_di(chat, "tipo") == chat_salvati) return true;
    // A 1:1 chat whose group is gone gets a new one at the next send.
    if (stringa_di(chat, "tipo") == "diretta") return diretta_ricostruibile(chat);
    return tiene_gruppo(s, chat);
}

// Relies on messages being stored at the end: the last element is the latest. Null when there is
// none, which the interface has to expect for a new chat or an empty topic.
json::value ultimo_di(const archivio::StatoNucleo& st, const json::array& messaggi) {
    if (messaggi.empty() || !messaggi.back().is_object()) return nullptr;
    const auto& m = messaggi.back().get_object();
    return json::object{{"testo", anteprima(m)},
                        {"ts", intero_di(m, "ts")},
                        {"mio", vero_di(m, "mio")},
                        {"stato", intero_di(m, "stato")},
                        {"tipo", oggetto(m, "allegato") ? stringa_di(*oggetto(m, "allegato"), "tipo") : stringa_di(m, "tipo")},
                        {"da", vero_di(m, "mio") ? "" : nome_di(st, stringa_di(m, "da"))}};
}

// For each topic the whole message list is walked and the matching messages are copied, so the
// cost is topics times messages. Unread here is counted from a flag on each message, apart from
// the chat's own `non_letti` counter: clearing one does not clear the other.
json::array argomenti_di(const archivio::StatoNucleo& st, const json::object& chat, const json::array& messaggi) {
    json::array out;
    const auto* argomenti = chat.if_contains("argomenti");
    if (!argomenti || !argomenti->is_array()) return out;
    for (const auto& a : argomenti->get_array()) {
        const auto* arg = a.if_object();
        if (!arg) continue;
        const std::string id = stringa_di(*arg, "id");
        json::array suoi;
        std::int64_t non_letti = 0;
        for (const auto& m : messaggi)
            if (const auto* o = m.if_object(); o && stringa_di(*o, "argomento") == id) {
                suoi.push_back(m);
                if (vero_di(*o, "non_letto_argomento")) ++non_letti;
            }
        // Starts from a copy of the topic's record, so its stored members go out as they are and
        // only the two computed ones are added or replaced.
        json::object voce = *arg;
        voce["nonLetti"] = non_letti;
        voce["ultimo"] = ultimo_di(st, suoi);
        out.push_back(std::move(voce));
    }
    return out;
}

// One entry per emoji with its count; `mia` gets the user's own.
json::array lista_reazioni(const json::object& m, const std::string& io, std::string& mia) {
    // `reazioni` maps an account to its one emoji; the list keeps the order in which each emoji
    // first appears. With A and B on the same emoji and the user on another, it gives the first
    // with `n` 2 and `mia` false, then the second with `n` 1 and `mia` true. The parameter `mia`
    // is left untouched when the user has not reacted, so the caller passes it empty.
    json::array lista;
    if (const auto* r = oggetto(m, "reazioni"))
        for (const auto& voce : *r) {
            const std::string_view chi = voce.key();
            const json::value& emoji = voce.value();
            if (!emoji.is_string()) continue;
            if (chi == io) mia = emoji.get_string();
            auto it = std::find_if(lista.begin(), lista.end(), [&](const json::value& v) { return v.at("emoji") == emoji; });
            if (it == lista.end()) lista.push_back(json::object{{"emoji", emoji}, {"n", 1}, {"mia", chi == io}});
            else {
                auto& o = it->get_object();
                o["n"] = o["n"].as_int64() + 1;
                if (chi == io) o["mia"] = true;
            }
        }
    return lista;
}

}  // namespace

// The chat's head without its messages. It takes the chat const and changes nothing, so it can run
// for every entry of the list. `ts` and `fissata` must stay int64: the sort in `elenco_chat` reads
// them with `as_int64`, which throws on another type.
json::object voce_chat(Sessione& s, const std::string& id, const json::object& chat) {
    const auto& st = s.stato();
    // Static, so that the reference below still points to something when the chat has no message
    // array.
    static const json::array nessuno;
    const auto* m = chat.if_contains("messaggi");
    const json::array& messaggi = m && m->is_array() ? m->get_array() : nessuno;
    const std::string contatto = stringa_di(chat, "contatto");
    const std::string tipo = stringa_di(chat, "tipo");
    json::object voce{
        {"id", id},
        {"tipo", tipo},
        {"nome", stringa_di(chat, "nome")},
        {"nomeUtente", stringa_di(chat, "nome_utente")},
        {"nonLetti", intero_di(chat, "non_letti")},
        {"avvisoChiave", vero_di(chat, "avviso_chiave")},
        {"verificato", vero_di(chat, "verificato")},
        {"timer", intero_di(chat, "timer")},
        {"attiva", attiva(s, chat)},
        {"fissata", intero_di(chat, "fissata")},
        {"silenzio", intero_di(chat, "silenzio")},
        {"archiviata", vero_di(chat, "archiviata")},
        {"daLeggere", vero_di(chat, "da_leggere")},
        {"preferita", vero_di(chat, "preferita")},
        {"sfondo", stringa_di(chat, "sfondo")},
        {"suono", stringa_di(chat, "suono")},
        {"bloccataChat", vero_di(chat, "bloccata")},
        {"bloccato", !contatto.empty() && st.bloccati.contains(contatto)},
        {"scrive", ""},
        {"ultimo", ultimo_di(st, messaggi)},
        {"community", chat.contains("community") ? chat.at("community") : json::value(nullptr)},
        {"canale", vero_di(chat, "canale")},
        {"commenti", vero_di(chat, "commenti")},
        {"argomentiAttivi", vero_di(chat, "argomenti_attivi")},
        {"argomenti", argomenti_di(st, chat, messaggi)},
        {"bot", vero_di(chat, "bot")},
        {"ufficiale", !contatto.empty() && std::find(st.ufficiali.begin(), st.ufficiali.end(), contatto) != st.ufficiali.end()},
        {"stopUfficiale", vero_di(chat, "stop_ufficiale")},
    };
    // The picture's version: the group's, or the contact's.
    if (const auto* foto = oggetto(chat, "foto")) voce["foto"] = stringa_di(*foto, "fid");
    else if (auto it = st.foto_contatti.find(contatto); !contatto.empty() && it != st.foto_contatti.end())
        voce["foto"] = it->second.fid;
    if (tipo == "gruppo") voce["info"] = stringa_di(chat, "descrizione");
    else if (auto it = st.info_contatti.find(contatto); it != st.info_contatti.end()) voce["info"] = it->second;
    else voce["info"] = "";
    // Stays null when no last access is known, which the interface can tell apart from a time.
    json::value ultimo_accesso = nullptr;
    if (auto it = st.ultimo_accesso.find(contatto); it != st.ultimo_accesso.end()) ultimo_accesso = it->second;
    voce["presenza"] = json::object{{"online", contatti::online(s.nucleo(), contatto, s.nucleo().orologio().adesso_ms())},
                                    {"ultimo", ultimo_accesso}};
    const auto* admin = chat.if_contains("admin");
    // Without an account id nobody is admin, so a chat where only admins write then shows as
    // closed to the user.
    const bool sono_admin = admin && admin->is_array() && st.id &&
                            std::find(admin->get_array().begin(), admin->get_array().end(), json::value(*st.id)) != admin->get_array().end();
    // True when the user may not write, not merely when the setting is on: an admin gets false.
    voce["soloAdmin"] = vero_di(chat, "solo_admin_scrivono") && !sono_admin;
    voce["ts"] = ultima_attivita(chat);
    return voce;
}

namespace {

// A poll's or an event's answers as the bubble reads them: counts, the user's choices, how
// many voted and who chose each option, from the votes kept per account.
json::value con_voti(const archivio::StatoNucleo& st, const json::object& m, const std::string& io) {
    const auto* x = oggetto(m, "extra");
    const std::string k = x ? stringa_di(*x, "k") : "";
    // Other kinds go out as stored; null when the message has no extra.
    if (k != "sondaggio" && k != "evento") return m.contains("extra") ? m.at("extra") : json::value(nullptr);
    json::object out = *x;
    // The option count sizes both vectors and bounds the votes below. A poll whose `opzioni` is
    // missing or not an array has 0, so none of its votes is counted under an option.
    const std::size_t opzioni = k == "evento" ? 3 : x->contains("opzioni") && x->at("opzioni").is_array() ? x->at("opzioni").get_array().size() : 0;
    std::vector<std::int64_t> conti(opzioni, 0);
    std::vector<json::array> chi(opzioni);
    json::array miei;
    std::int64_t votanti = 0;
    if (const auto* voti = oggetto(m, "voti"))
        for (const auto& [account, scelte] : *voti) {
            // An empty choice list is a vote taken back: the account does not count as a voter.
            if (!scelte.is_array() || scelte.get_array().empty()) continue;
            ++votanti;
            for (const auto& c : scelte.get_array()) {
                // Choices come from other devices, so an index outside the options is skipped
                // before it can reach the vectors. The account still counts in `votanti`.
                if (!c.is_int64() || c.get_int64() < 0 || static_cast<std::size_t>(c.get_int64()) >= opzioni) continue;
                const auto i = static_cast<std::size_t>(c.get_int64());
                // Per option, not per voter: with three options, A on 0 and 2 and B on 2, `conti`
                // is 1, 0, 2 and `votanti` is 2. A multiple choice poll can thus add up to more
                // than its voters.
                ++conti[i];
                chi[i].emplace_back(account == io ? std::string("Tu") : nome_di(st, std::string(account)));
                if (account == io) miei.push_back(c);
            }
        }
    out["conti"] = json::value_from(conti);
    out["miei"] = std::move(miei);
    out["votanti"] = votanti;
    // One list of names per option, empty ones included, so that position `i` here matches
    // position `i` in `conti`.
    json::array nomi;
    for (auto& c : chi) nomi.emplace_back(std::move(c));
    out["chi"] = std::move(nomi);
    return out;
}

// Played: a received one by the user; an own one by any recipient (their listening time).
bool ascoltato(const json::object& m) {
    if (!vero_di(m, "mio")) return vero_di(m, "ascoltato");
    const auto* tempi = oggetto(m, "tempi");
    if (!tempi) return false;
    // Each recipient's entry is an array of times whose third place holds the listening time;
    // shorter arrays and a time of 0 mean not played yet.
    for (const auto& [account, t] : *tempi)
        if (t.is_array() && t.get_array().size() > 2 && t.get_array()[2].is_int64() && t.get_array()[2].get_int64() > 0) return true;
    return false;
}

}  // namespace

// One message as the bubble reads it. Names are looked up at each call, so a contact renamed in
// the address book shows the new name on old messages too; `daId` keeps the account for anything
// that must not depend on the name.
json::object messaggio_vista(Sessione& s, const json::object& m) {
    const auto& st = s.stato();
    const std::string io = st.id.value_or("");
    const std::string da = stringa_di(m, "da");
    json::object v{{"id", stringa_di(m, "id")},
                   {"tipo", stringa_di(m, "tipo")},
                   {"mio", vero_di(m, "mio")},
                   {"da", vero_di(m, "mio") ? "" : nome_di(st, da)},
                   {"daId", da},
                   {"testo", stringa_di(m, "testo")},
                   {"ts", intero_di(m, "ts")},
                   {"stato", intero_di(m, "stato")},
                   {"allegato", m.contains("allegato") ? m.at("allegato") : json::value(nullptr)},
                   {"extra", con_voti(st, m, io)},
                   {"eliminato", vero_di(m, "eliminato")},
                   {"modificato", intero_di(m, "modificato") > 0},
                   {"inoltrato", vero_di(m, "inoltrato")},
                   {"inoltratoSpesso", intero_di(m, "inoltri") >= inoltrato_spesso},
                   {"stella", vero_di(m, "stella")},
                   {"fissato", vero_di(m, "fissato")},
                   {"muto", vero_di(m, "muto")},
                   {"scade", intero_di(m, "scade")},
                   {"ascoltato", ascoltato(m)},
                   {"argomento", stringa_di(m, "argomento")},
                   {"commentoA", stringa_di(m, "commento_a")}};
    if (const auto* cita = oggetto(m, "cita")) {
        const std::string chi = stringa_di(*cita, "da");
        v["cita"] = json::object{{"id", stringa_di(*cita, "id")},
                                 {"da", chi == io ? "Tu" : nome_di(st, chi)},
                                 {"daId", chi},
                                 {"testo", stringa_di(*cita, "testo")},
                                 {"tipo", stringa_di(*cita, "tipo")}};
    } else {
        // Set to null and not left out, so the member is there for every message.
        v["cita"] = nullptr;
    }
    std::string mia;
    // Has to run before `mia` is copied into the view: this call fills it.
    v["reazioni"] = lista_reazioni(m, io, mia);
    v["mia"] = mia;
    const auto* menzioni = m.if_contains("menzioni");
    v["menzioni"] = menzioni && menzioni->is_array() ? *menzioni : json::array{};
    v["mimenziona"] = menzioni && menzioni->is_array() &&
                      std::find(menzioni->get_array().begin(), menzioni->get_array().end(), json::value(io)) != menzioni->get_array().end();
    return v;
}

std::string elenco_chat(Nucleo& n, const Argomenti&) {
    return n.bloccato([&](Sessione& s) -> json::value {
        auto& st = s.stato();
        // Before the list is built, or an expired message could still be a preview and decide the
        // order. The state is written only when something was dropped.
        if (pota(s)) s.salva();
        json::array voci;
        for (const auto& [id, c] : std::as_const(st.chat)) {
            const auto* chat = c.if_object();
            // A deleted chat stays in the state and is only hidden; a new message makes it show
            // again.
            if (!chat || vero_di(*chat, "eliminata")) continue;
            voci.push_back(voce_chat(s, id, *chat));
        }
        // Pinned first, the latest pinned on top; then by last activity. Ties keep their order.
        std::stable_sort(voci.begin(), voci.end(), [](const json::value& a, const json::value& b) {
            const auto pa = a.at("fissata").as_int64(), pb = b.at("fissata").as_int64();
            // The first test separates pinned from not pinned, the second orders the pinned by
            // `fissata`, and the time decides only when both are equal. With `fissata` 100, 0 and
            // 200 the order is 200, 100, 0, however recent the unpinned chat is.
            if ((pa > 0) != (pb > 0)) return pa > 0;
            if (pa != pb) return pa > pb;
            return a.at("ts").as_int64() > b.at("ts").as_int64();
        });
        // The locked folder's two switches: the list needs them to draw the folder row.
        return json::object{{"chat", std::move(voci)},
                            {"liste", st.liste},
                            {"bloccateNascoste", st.nascondi_bloccate},
                            {"codiceBloccate", st.codice_bloccate.has_value()}};
    });
}

// Optional window: a[2] = how many of the latest messages (0: none, only the chat's head,
// for typing and presence), a[3] = the message the window ends before. Without them,
// every message, as before.
std::string messaggi(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        auto& st = s.stato();
        // Remembers a pruning not yet saved. Every way out below has to save it once, alone or
        // together with the read marks.
        bool cambiato = pota(s);
        const std::string id = a.stringa(0);
        // Read without marking: only clearing the unread count writes the chat.
        const json::object* chat = trova_chat(std::as_const(st), id);
        if (!chat) {
            // The pruning may have touched other chats, so it is kept even though this call fails.
            if (cambiato) s.salva();
            throw ErroreChiamata(chat_non_trovata, 404);
        }
        if (a.booleano(1) && (intero_di(*chat, "non_letti") > 0 || vero_di(*chat, "da_leggere"))) {
            json::object& da_scrivere = *trova_chat(st, id);
            // The unread ones are the latest messages of others, as many as counted.
            json::array ids;
            std::int64_t da_segnare = intero_di(da_scrivere, "non_letti");
            const auto& lista = messaggi_di(da_scrivere);
            // Walks back from the newest and stops once the counter is used up. Own messages and
            // system lines are passed over because they never raised it: with `non_letti` 2 and
            // the list A, B, own, C, the receipt names C and B.
            for (auto it = lista.rbegin(); it != lista.rend() && da_segnare > 0; ++it) {
                const auto* m = it->if_object();
                if (!m || vero_di(*m, "mio") || stringa_di(*m, "tipo") == "sistema") continue;
                ids.emplace_back(stringa_di(*m, "id"));
                --da_segnare;
            }
            da_scrivere["non_letti"] = 0;
            // The mark the user set by hand goes too; it can be there with a counter of 0, and
            // then `ids` is empty and no receipt leaves.
            da_scrivere.erase("da_leggere");
            // Saved before the receipt is sent, so the chat stays read even when the network
            // fails. This save covers the pruning as well.
            s.salva();
            cambiato = false;
            // The receipt is subject to the user's privacy setting, while the local counter is
            // cleared either way. The saved chat has nobody to tell.
            if (st.privacy.letture && !ids.empty() && stringa_di(da_scrivere, "tipo") != chat_salvati) {
                try {
                    invia_payload(s, id, json::object{{"t", "ricevuta"}, {"stato", 3}, {"ids", std::move(ids)}});
                } catch (const ErroreChiamata&) {
                    // the counter is cleared all the same; the receipt is not worth an error
                }
            }
            // Looked up again, const: sending can rebuild a 1:1 chat's group and write in this
            // record, so the view is built from the current one.
            chat = trova_chat(std::as_const(st), id);
        }
        if (cambiato) s.salva();
        // The head is built on the full list, so the preview and the counts do not depend on the
        // window asked for.
        json::object out = voce_chat(s, id, *chat);
        const json::value* lista_valore = chat->if_contains("messaggi");
        static const json::array nessuno;
        const json::array& lista = lista_valore && lista_valore->is_array() ? lista_valore->get_array() : nessuno;
        // An id that is not found, for example of a message that has expired since, leaves the
        // window ending at the newest message.
        std::size_t fine = lista.size();
        if (const auto prima = a.stringa_opzionale(3); prima && !prima->empty())
            for (std::size_t i = 0; i < lista.size(); ++i)
                if (const auto* m = lista[i].if_object(); m && stringa_di(*m, "id") == *prima) {
                    // The named message itself stays out, so that a page asked for with the oldest
                    // one shown does not repeat it.
                    fine = i;
                    break;
                }
        std::size_t inizio = 0;
        if (const auto limite = a.intero_opzionale(2)) {
            const auto quanti = static_cast<std::size_t>(std::max<std::int64_t>(0, *limite));
            // With 50 messages, a window ending before index 30 and a limit of 20, this gives 10:
            // messages 10 to 29 go out and `altri` is true. A negative limit counts as 0 and gives
            // an empty window.
            inizio = fine > quanti ? fine - quanti : 0;
        }
        json::array vista;
        vista.reserve(fine - inizio);
        for (std::size_t i = inizio; i < fine; ++i)
            if (const auto* o = lista[i].if_object()) vista.push_back(messaggio_vista(s, *o));
        out["messaggi"] = std::move(vista);
        // Whether earlier messages remain before the window; newer ones after it are not reported.
        out["altri"] = inizio > 0;
        return out;
    });
}

std::string imposta_timer(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::string id = a.stringa(0);
        const std::int64_t secondi = a.u32(1);
        json::object* chat = trova_chat(s.stato(), id);
        if (!chat) throw ErroreChiamata(chat_non_trovata, 404);
        // The others are told first: if the send is refused or fails it throws, and neither the
        // timer nor the system line is stored here. The saved chat has no group, so nothing is
        // sent for it.
        if (stringa_di(*chat, "tipo") != chat_salvati) invia_payload(s, id, json::object{{"t", "timer"}, {"secondi", secondi}});
        // The send may have written in the chat's record, so the pointer is taken again before it
        // is used.
        chat = trova_chat(s.stato(), id);
        (*chat)["timer"] = secondi;
        const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
        // The sender adds its own line in the chat; the change goes to disk with the save that
        // follows.
        memorizza(s, id, riga_di_sistema(nuovo_id(s.nucleo().casuale()), riga_timer("", secondi), adesso));
        s.salva();
        return json::object{{"ok", true}};
    });
}

}  // namespace messaggi
