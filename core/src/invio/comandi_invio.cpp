/*
 * Turns the interface's send commands into payloads and into the matching changes of the local
 * archive. New messages are built by payload_testo and go out through invia_messaggio. Votes,
 * position updates and pins go through invia_payload and are then written into the message they
 * refer to, which is looked up again after the send. In those three a send that throws leaves the
 * local copy as it was. Functions that take the core open their own session with bloccato, while
 * the others work in the session they are given.
 */
#include "invio/comandi_invio.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/chat_gruppo.h"
#include "invio/azione.h"
#include "invio/invio.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"

namespace messaggi {
namespace {

constexpr const char* diretta_vietata = "Le dirette si possono avviare solo nei canali, e solo gli amministratori.";

// Absent fields leave the options at their empty values, which payload_testo then omits from the
// payload. An "x" that is not an object is ignored here, while invia_speciale refuses it.
OpzioniTesto opzioni_di(const Dati& d) {
    OpzioniTesto o;
    if (const auto* x = d.campo("x"); x && x->is_object()) o.x = x->get_object();
    o.menzioni = conversazioni::stringhe(d.campo("menzioni"));
    o.muto = d.booleano("muto");
    o.cita = d.stringa("cita");
    o.argomento = d.stringa("argomento");
    o.commento_a = d.stringa("commentoA");
    o.inoltri = d.intero("inoltri");
    return o;
}

// The chat of a command: "Chat non trovata" when there is none.
std::string chat_di(Sessione& s, const Dati& d) {
    std::string id = d.stringa("chat");
    if (!trova_chat(s.stato(), id)) throw ErroreChiamata(chat_non_trovata_comando, 404);
    return id;
}

}  // namespace

// invia_speciale sends this as the text of the message, next to the structured data. A missing
// name or title falls back to a generic word, so a contact without a name reads "👤 Contatto", and
// an unknown kind reads "Messaggio".
std::string sommario_speciale(const json::object& x) {
    const std::string k = stringa_di(x, "k");
    if (k == "posizione") {
        const std::string nome = stringa_di(x, "nome");
        return nome.empty() ? "📍 Posizione" : "📍 Posizione: " + nome;
    }
    if (k == "posizione_live") return "📍 Posizione in tempo reale";
    if (k == "contatto") return "👤 " + (stringa_di(x, "nome").empty() ? std::string("Contatto") : stringa_di(x, "nome"));
    if (k == "evento") return "📅 " + (stringa_di(x, "titolo").empty() ? std::string("Evento") : stringa_di(x, "titolo"));
    if (k == "sondaggio") return "📊 " + stringa_di(x, "domanda");
    if (k == "diretta") return vero_di(x, "fine") ? "Diretta terminata" : "🔴 Diretta: " + stringa_di(x, "titolo");
    return "Messaggio";
}

// The positional form: argument 0 is the chat, argument 1 the text, with no options. An unknown
// chat is refused by payload_testo.
std::string invia_testo(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::string chat = a.stringa(0);
        return invia_messaggio(s, chat, payload_testo(s, chat, a.stringa(1), {}));
    });
}

json::value invia_testo_comando(Sessione& s, const Dati& d) {
    // Checked here first, so an unknown chat gets the command's own wording instead of the one in
    // payload_testo.
    const std::string chat = chat_di(s, d);
    return invia_messaggio(s, chat, payload_testo(s, chat, d.stringa("testo"), opzioni_di(d)));
}

json::value invia_speciale(Sessione& s, const Dati& d) {
    const std::string chat = chat_di(s, d);
    const auto* x = d.campo("x");
    if (!x || !x->is_object()) throw ErroreChiamata(testo_non_valido, 400);
    // Live broadcasts have a rule of their own, checked before anything is built: the chat must be
    // a channel and the user one of its admins.
    if (stringa_di(x->get_object(), "k") == "diretta") {
        auto g = conversazioni::apri_chat_gruppo(s, chat, chat_non_trovata_comando, false);
        if (!vero_di(g.chat(s), "canale") || !g.admin(s)) throw ErroreChiamata(diretta_vietata, 400);
    }
    // Only the data and the topic are carried over; quotes, mentions and the other options of a
    // text are not read for a special message.
    OpzioniTesto o;
    o.x = x->get_object();
    o.argomento = d.stringa("argomento");
    return invia_messaggio(s, chat, payload_testo(s, chat, sommario_speciale(x->get_object()), o));
}

// Replaces the user's whole answer to a poll or event. The choices are positions in the list of
// options, counted from 0.
json::value vota(Sessione& s, const Dati& d) {
    const std::string chat = chat_di(s, d);
    const std::string id = d.stringa("id");
    json::object& m = messaggio_della_chat(s, chat, id);
    const auto* x = m.if_contains("extra");
    const std::string k = x && x->is_object() ? stringa_di(x->get_object(), "k") : "";
    if (k != "sondaggio" && k != "evento") throw ErroreChiamata("Non è un sondaggio", 400);
    // An event has three fixed answers, so 0, 1 and 2 are valid; a poll has as many as its
    // options, and none if the list is missing.
    const std::size_t opzioni =
        k == "evento" ? 3 : x->get_object().contains("opzioni") ? x->get_object().at("opzioni").as_array().size() : 0;
    // Out-of-range values and repeats are dropped without an error. With 3 options, 5, 1, 1, 0
    // becomes 1, 0; if the poll takes one answer, only the first, 1, remains.
    json::array scelte;
    for (const auto* v = d.campo("scelte"); const auto& c : v && v->is_array() ? v->get_array() : json::array{})
        if (c.is_int64() && c.get_int64() >= 0 && static_cast<std::size_t>(c.get_int64()) < opzioni &&
            std::find(scelte.begin(), scelte.end(), c) == scelte.end())
            scelte.push_back(c);
    // One answer only, unless the poll takes several.
    if (scelte.size() > 1 && !vero_di(x->get_object(), "multiple")) scelte.resize(1);
    // The choices are copied into the payload because they are stored locally below.
    invia_payload(s, chat, json::object{{"t", "voto"}, {"id", id}, {"scelte", scelte}});
    json::object& dopo = messaggio_della_chat(s, chat, id);
    if (!dopo["voti"].is_object()) dopo["voti"] = json::object{};
    // Votes are keyed by account id, so this overwrites the earlier answer, also when the new list
    // is empty.
    dopo["voti"].get_object()[s.stato().id.value_or("")] = std::move(scelte);
    s.salva();
    return json::object{{"ok", true}};
}

json::value posizione_agg(Sessione& s, const Dati& d) {
    const std::string chat = chat_di(s, d);
    const std::string id = d.stringa("id");
    json::object& m = messaggio_della_chat(s, chat, id);
    auto* x = m.if_contains("extra");
    // Only a live position sent by the user can be updated; the kind is read from the stored
    // message, not from the request.
    if (!vero_di(m, "mio") || !x || !x->is_object() || stringa_di(x->get_object(), "k") != "posizione_live")
        throw ErroreChiamata("Non è una tua posizione in tempo reale", 400);
    // A missing or non-numeric field counts as 0.
    const auto numero = [&](const char* nome) {
        const auto* v = d.campo(nome);
        return v && v->is_number() ? v->to_number<double>() : 0.0;
    };
    const double lat = numero("lat"), lon = numero("lon"), acc = numero("acc");
    // The limits themselves are valid: latitude 90 passes and 90.5 is refused.
    if (lat < -90 || lat > 90 || lon < -180 || lon > 180 || acc < 0 || acc > 100000)
        throw ErroreChiamata("Posizione non valida", 400);
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    const bool fine = d.booleano("fine");
    invia_payload(s, chat, json::object{{"t", "pos_agg"}, {"id", id}, {"lat", lat}, {"lon", lon}, {"acc", acc},
                                        {"ts", adesso}, {"fine", fine}});
    json::object& pos = messaggio_della_chat(s, chat, id)["extra"].as_object();
    pos["lat"] = lat;
    pos["lon"] = lon;
    pos["acc"] = acc;
    pos["agg"] = adesso;
    // Set when sharing ends and not cleared by later updates.
    if (fine) pos["fermata"] = true;
    s.salva();
    return json::object{{"ok", true}};
}

// The chat's "fissato" field holds a single id, so pinning another message replaces it; each
// message also has a flag of its own.
json::value fissa(Sessione& s, const Dati& d) {
    const std::string chat = chat_di(s, d);
    const std::string id = d.stringa("id");
    // Called for the lookup alone, so an unknown id stops here before anything is sent.
    messaggio_della_chat(s, chat, id);
    const bool si = d.booleano("si");
    if (stringa_di(chat_esistente(s, chat), "tipo") != chat_salvati)
        invia_payload(s, chat, json::object{{"t", "fissa"}, {"id", id}, {"si", si}});
    json::object& c = chat_esistente(s, chat);
    // Unpinning clears the chat's field only if it still names this message. After pinning a and
    // then b, unpinning a leaves b in place.
    if (si) c["fissato"] = id;
    else if (stringa_di(c, "fissato") == id) c.erase("fissato");
    messaggio_della_chat(s, chat, id)["fissato"] = si;
    s.salva();
    return json::object{{"ok", true}};
}

// A passing signal: no message is stored here and this function does not save the state.
std::string scrivendo(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        invia_payload(s, a.stringa(0), json::object{{"t", "scrive"}});
        return json::object{{"ok", true}};
    });
}

}  // namespace messaggi
