/*
 * Applies one decrypted item to the chat of its group. The item first passes common gates: known
 * kind, chat found, sender not blocked, group rules satisfied. Then it either stores a new
 * message, records receipts on the user's own messages, or changes a stored message found by id.
 * An item that passes the gates ends with a save, while one stopped by them changes nothing. The
 * result tells the caller which chat was touched and whether there is a new message or reaction to
 * show.
 */
#include "invio/ricezione_messaggi.h"

#include <boost/json.hpp>
#include <set>

#include "allegati/record.h"
#include "gruppi/chat_gruppo.h"
#include "gruppi/righe_gruppo.h"
#include "invio/invio.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/indice.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

namespace messaggi {
namespace {

// Added to the edit window: 900'000 + 120'000 lets an edit through up to 17 minutes after the
// message's own time.
constexpr std::int64_t tolleranza_orologi_ms = 120'000;  // the clocks of two phones differ

// A new message of someone else (or of this account's other device).
json::object record_ricevuto(const std::string& io, const std::string& da, const json::object& p) {
    // The expiry counts from the sender's time, not from arrival: ts 1'000'000 with scade_s 60
    // expires at 1'060'000, and a missing or zero duration gives 0, no expiry.
    const std::int64_t ts = intero_di(p, "ts");
    json::object m{{"id", stringa_di(p, "id")},
                   {"mio", da == io},
                   {"da", da},
                   {"tipo", stringa_di(p, "t")},
                   {"testo", stringa_di(p, "testo")},
                   {"ts", ts},
                   {"stato", da == io ? 1 : 0},
                   {"scade", intero_di(p, "scade_s") > 0 ? ts + intero_di(p, "scade_s") * 1000 : 0},
                   {"allegato", p.contains("allegato") ? p.at("allegato") : nullptr}};
    // Optional fields are copied when present, so an absent one stays absent from the record.
    for (const char* campo : {"cita", "menzioni", "muto", "inoltrato", "inoltri", "commento_a"})
        if (const auto* v = p.if_contains(campo)) m[campo] = *v;
    if (const auto* x = p.if_contains("x")) m["extra"] = *x;
    if (const auto* arg = p.if_contains("arg")) m["argomento"] = *arg;
    return m;
}

// Null when the chat, a valid id or the message is missing. The pointer leads into the chat's
// message array, so it must not be used after something is added to or removed from that array.
json::object* messaggio(Sessione& s, const std::string& chat, const std::string& id) {
    json::object* c = trova_chat(s.stato(), chat);
    const auto i = c && id_valido(id) ? indice_messaggio(*c, id) : -1;
    return i < 0 ? nullptr : &messaggi_di(*c)[static_cast<std::size_t>(i)].as_object();
}

// Those whose receipts are needed before a message of the user counts as delivered or read by
// everybody.
std::vector<std::string> altri_membri(const std::vector<conversazioni::MembroGruppo>& ordine, const std::string& io) {
    std::vector<std::string> out;
    for (const auto& m : ordine)
        if (m.account != io) out.push_back(m.account);
    return out;
}

// The options of a poll (12 at most) or the three answers of an event.
std::size_t opzioni_di(const json::object& m) {
    // The result is the upper bound for vote indexes; 0, for a message that is neither poll nor
    // event, makes every choice invalid.
    const auto* x = m.if_contains("extra");
    if (!x || !x->is_object()) return 0;
    const std::string k = stringa_di(x->get_object(), "k");
    if (k == "evento") return 3;
    const auto* o = k == "sondaggio" ? x->get_object().if_contains("opzioni") : nullptr;
    return o && o->is_array() ? o->get_array().size() : 0;
}

// A view-once file was opened: the sender's copy shows it; on this account's other devices
// the file from someone else counts as seen here too and its copy goes.
void visto_una_volta(Sessione& s, json::object& m, const std::string& mittente, const std::string& io) {
    // The two cases below need the opener and the author to be on opposite sides; the user opening
    // their own file, or a third member opening someone else's, changes nothing.
    json::object* a = allegati::di(m);
    if (!a || !vero_di(*a, "una_volta")) return;
    if (vero_di(m, "mio") && mittente != io) {
        (*a)["visto"] = true;
    } else if (!vero_di(m, "mio") && mittente == io) {
        (*a)["visto"] = true;
        (*a)["locale"] = false;
        togli_allegato(s, m);
    }
}

}  // namespace

// The attachment is removed while the record still describes it, and is set to null only
// afterwards. Taking the message out of the search index keeps its old words from being found.
void svuota_messaggio(Sessione& s, const std::string& chat, json::object& m) {
    const std::string id = stringa_di(m, "id");
    togli_allegato(s, m);
    m["testo"] = "";
    m["allegato"] = nullptr;
    m.erase("cita");
    m.erase("extra");
    m["eliminato"] = true;
    togli_dall_indice(s, chat, id);
}

// An unknown kind returns with noto false, which leaves the item to others. A known kind that is
// refused returns with noto true and no effect; chat is filled in when the refusal comes from the
// group's rules, and empty when the chat is missing or the sender blocked.
ApplicatoMessaggio applica_messaggio(Sessione& s, const Ricevuto& r) {
    static const std::set<std::string> tipi{"testo", "allegato", "ricevuta", "ascoltato", "reazione", "elimina",
                                            "modifica", "voto", "pos_agg", "fissa", "visto_una_volta"};
    ApplicatoMessaggio out;
    const json::object& p = r.payload;
    const std::string t = stringa_di(p, "t");
    if (!tipi.contains(t)) return out;
    out.noto = true;
    const json::object* trovata = chat_del_gruppo(s, r.gruppo);
    if (!trovata || s.stato().bloccati.contains(r.mittente)) return out;
    out.chat = stringa_di(*trovata, "id");
    const std::string io = s.stato().id.value_or("");
    // The members as the item found them: the group was just read to decrypt it.
    const auto ordine = conversazioni::ordine_membri(*trovata, r.membri_prima);
    if (conversazioni::rifiuto_payload(*trovata, ordine, r.mittente, p)) return out;
    const std::string& chat = out.chat;
    const std::string id = stringa_di(p, "id");
    const std::int64_t ts = intero_di(p, "ts");

    if (t == "testo" || t == "allegato") {
        // Storing fails on an id already in the chat, so an item delivered twice is not reported
        // as new twice.
        if (memorizza(s, chat, record_ricevuto(io, r.mittente, p))) out.nuovo = id;
    } else if (t == "ricevuta") {
        const int stato = static_cast<int>(intero_di(p, "stato"));
        const auto destinatari = altri_membri(ordine, io);
        // Ids that are unknown or belong to someone else's message are ignored: receipts touch the
        // user's own messages alone.
        for (const auto& mio : conversazioni::stringhe(p.if_contains("ids")))
            if (json::object* m = messaggio(s, chat, mio); m && vero_di(*m, "mio"))
                registra_ricevuta(*m, r.mittente, stato, ts, destinatari);
    } else if (t == "ascoltato") {
        for (const auto& mio : conversazioni::stringhe(p.if_contains("ids")))
            if (json::object* m = messaggio(s, chat, mio); m && vero_di(*m, "mio")) registra_ascolto(*m, r.mittente, ts);
    } else if (json::object* m = messaggio(s, chat, id)) {
        // The second half lets another device of this account act on the user's own messages even
        // if the record's sender field differs from the account id.
        const bool autore = stringa_di(*m, "da") == r.mittente || (vero_di(*m, "mio") && r.mittente == io);
        if (t == "reazione" && stringa_di(*m, "tipo") != "sistema" && !vero_di(*m, "eliminato")) {
            // One reaction per account: a new emoji replaces the old one and an empty one removes
            // it.
            const std::string emoji = testo::primi_caratteri(stringa_di(p, "emoji"), 16);
            if (!(*m)["reazioni"].is_object()) (*m)["reazioni"] = json::object{};
            if (emoji.empty()) (*m)["reazioni"].get_object().erase(r.mittente);
            else (*m)["reazioni"].get_object()[r.mittente] = emoji;
            if (!emoji.empty() && vero_di(*m, "mio") && r.mittente != io) out.reazione = emoji;
        } else if (t == "visto_una_volta") {
            visto_una_volta(s, *m, r.mittente, io);
        } else if (t == "elimina" && autore) {
            svuota_messaggio(s, chat, *m);
        } else if (t == "modifica" && autore && !vero_di(*m, "eliminato")) {
            const std::string nuovo = stringa_di(p, "testo");
            // Both times come from the payloads, so an edit made in time but delivered late is
            // still accepted.
            const bool in_tempo = vero_di(p, "illimitata") || ts - intero_di(*m, "ts") <= finestra_modifica_ms + tolleranza_orologi_ms;
            if (in_tempo && !testo::spazi_tolti(nuovo).empty() && testo::caratteri(nuovo) <= max_testo) {
                (*m)["testo"] = nuovo;
                (*m)["modificato"] = ts;
                // Search reads the index, not the record, so the new text has to reach it as well.
                indicizza(s, chat, id, nuovo);
            }
        } else if (t == "voto") {
            // The list replaces this account's earlier vote, and an empty one withdraws it.
            // Repeated and out-of-range indexes are dropped: with three options, 0, 2, 2, 5
            // becomes 0, 2.
            json::array scelte;
            for (const auto& v : p.contains("scelte") && p.at("scelte").is_array() ? p.at("scelte").get_array() : json::array{})
                if (v.is_int64() && v.get_int64() >= 0 && static_cast<std::size_t>(v.get_int64()) < opzioni_di(*m) &&
                    std::find(scelte.begin(), scelte.end(), v) == scelte.end())
                    scelte.push_back(v);
            if (!(*m)["voti"].is_object()) (*m)["voti"] = json::object{};
            (*m)["voti"].get_object()[r.mittente] = std::move(scelte);
        } else if (t == "pos_agg" && autore) {
            auto* x = m->if_contains("extra");
            if (x && x->is_object() && stringa_di(x->get_object(), "k") == "posizione_live") {
                json::object& pos = x->get_object();
                // 1000 lies outside both ranges, so a missing or non-numeric coordinate fails the
                // check below and the old position stays whole.
                const double lat = p.contains("lat") && p.at("lat").is_number() ? p.at("lat").to_number<double>() : 1000;
                const double lon = p.contains("lon") && p.at("lon").is_number() ? p.at("lon").to_number<double>() : 1000;
                if (lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180) {
                    pos["lat"] = lat;
                    pos["lon"] = lon;
                    pos["agg"] = ts;
                }
                // The end of sharing is handled apart from the coordinates, so a closing update
                // needs no position.
                if (vero_di(p, "fine")) pos["fermata"] = true;
            }
        } else if (t == "fissa") {
            const bool si = vero_di(p, "si");
            (*m)["fissato"] = si;
            // The chat remembers a single pinned id, the latest. Unpinning an older message clears
            // its own flag but leaves the chat's pin on the newer one.
            json::object& c = *trova_chat(s.stato(), chat);
            if (si) c["fissato"] = id;
            else if (stringa_di(c, "fissato") == id) c.erase("fissato");
            if (si && r.mittente != io)
                conversazioni::aggiungi_riga(s, chat, conversazioni::componi(conversazioni::righe::messaggio_fissato,
                                                                             {conversazioni::nome_mostrato(s.stato(), r.mittente)}));
        }
    }
    s.salva();
    return out;
}

}  // namespace messaggi
