/*
 * Builds, checks, stores and sends the user's own messages. payload_testo makes the payload;
 * invia_messaggio normalises it, checks the rights, stores a waiting record, sends it and then
 * marks the record as sent or failed. The record is stored before the send, so a message that
 * could not go out is still in the chat. Everything works on the session's state, and chats are
 * looked up again by id after calls that may change it.
 */
#include "invio/invio.h"

#include <boost/json.hpp>

#include "allegati/record.h"
#include "gruppi/regole_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_in_sospeso.h"

namespace messaggi {
namespace {

// The user's last message in the chat, for slow mode: its time, or 0.
std::int64_t ultimo_mio(const json::object& chat) {
    const auto* m = chat.if_contains("messaggi");
    if (!m || !m->is_array()) return 0;
    // Goes backwards from the end, so it relies on the newest message being last. System lines are
    // skipped, since the user did not write them.
    for (auto it = m->get_array().rbegin(); it != m->get_array().rend(); ++it)
        if (it->is_object() && vero_di(it->get_object(), "mio") && stringa_di(it->get_object(), "tipo") != "sistema")
            return intero_di(it->get_object(), "ts");
    return 0;
}

}  // namespace

// Returns quietly when the payload may be sent and throws otherwise. A chat without a group passes
// only if it is a direct chat whose group can be made again.
void controlla_diritti(Sessione& s, const json::object& chat, const json::object& payload) {
    auto gruppo = gruppo_della_chat(s, chat);
    if (!gruppo) {
        if (!diretta_ricostruibile(chat)) throw ErroreChiamata(fuori_dalla_chat, 400);
        return;
    }
    const std::string io = s.stato().id.value_or("");
    const auto ordine = conversazioni::ordine_membri(chat, *gruppo);
    if (auto rifiuto = conversazioni::rifiuto_payload(chat, ordine, io, payload)) throw ErroreChiamata(*rifiuto, 400);
    const std::int64_t lento = intero_di(chat, "lento");
    // Slow mode holds for groups only, and their admins are exempt.
    if (lento <= 0 || !conversazioni::e_gruppo(chat) || conversazioni::e_admin(chat, ordine, io)) return;
    // With slow mode at 30 seconds, a last message at 100000 and the clock at 110500, the wait is
    // 19500 ms; the error reports it rounded up, as 20 seconds.
    const std::int64_t attesa = ultimo_mio(chat) + lento * 1000 - s.nucleo().orologio().adesso_ms();
    if (attesa > 0) throw ErroreChiamata(testo_lento(attesa), 429, json::object{{"lento", (attesa + 999) / 1000}});
}

namespace {

// Turns a payload into the archive's record, changing the short names: "t" becomes "tipo", "x"
// becomes "extra", "arg" becomes "argomento". The id, kind and time are read with at, so they must
// be there already.
json::object record_mio(const std::string& io, const json::object& p) {
    json::object m{{"id", p.at("id")},
                   {"mio", true},
                   {"da", io},
                   {"tipo", p.at("t")},
                   {"testo", stringa_di(p, "testo")},
                   {"ts", p.at("ts")},
                   {"stato", stato_in_attesa},
                   {"scade", 0},
                   {"allegato", p.contains("allegato") ? p.at("allegato") : nullptr}};
    // Copied only if present, so a plain message does not carry empty fields.
    for (const char* campo : {"cita", "menzioni", "muto", "inoltrato", "inoltri"})
        if (const auto* v = p.if_contains(campo)) m[campo] = *v;
    if (const auto* x = p.if_contains("x")) m["extra"] = *x;
    if (const auto* arg = p.if_contains("arg")) m["argomento"] = *arg;
    if (const auto* c = p.if_contains("commento_a")) m["commento_a"] = *c;
    return m;
}

void imposta_stato(Sessione& s, const std::string& chat_id, const std::string& id, std::int64_t stato) {
    json::object* chat = trova_chat(s.stato(), chat_id);
    const auto i = chat ? indice_messaggio(*chat, id) : -1;
    // The message may have been deleted in the meantime; then there is nothing to mark.
    if (i < 0) return;
    auto& m = messaggi_di(*chat)[static_cast<std::size_t>(i)].as_object();
    const std::int64_t prima = intero_di(m, "stato");
    // Delivery marks are never lowered; a failed or waiting send that went out moves on.
    if (stato == stato_inviato && prima > stato_inviato && prima != stato_fallito) return;
    m["stato"] = stato;
}

// The addressee of a 1:1 chat no longer exists: the chat says so and keeps no group.
void destinatario_sparito(Sessione& s, const std::string& chat_id) {
    json::object* chat = trova_chat(s.stato(), chat_id);
    if (!chat) return;
    memorizza(s, chat_id, riga_di_sistema(nuovo_id(s.nucleo().casuale()), account_sparito, s.nucleo().orologio().adesso_ms()));
    // Adding the system line can move the chat's data, so the pointer is taken again.
    chat = trova_chat(s.stato(), chat_id);
    if (stringa_di(*chat, "tipo") == "diretta") {
        (*chat)["contatto_eliminato"] = true;
        (*chat)["gruppi"] = json::array{};
    }
}

}  // namespace

std::string testo_lento(std::int64_t attesa_ms) {
    // Rounds up, so the user is never told to come back too early. A wait of 59000 ms reads 59 s,
    // 59001 ms reads 1 min and 61000 ms reads 2 min.
    const std::int64_t secondi = (attesa_ms + 999) / 1000;
    const std::string quanto =
        attesa_ms <= 59000 ? std::to_string(secondi) + " s" : std::to_string((secondi + 59) / 60) + " min";
    return "Modalità lenta: puoi scrivere di nuovo tra " + quanto + ".";
}

// Only builds the payload; nothing is stored or sent. Options that are not set add no key at all,
// so a missing key means the default.
json::object payload_testo(Sessione& s, const std::string& chat_id, const std::string& testo, const OpzioniTesto& o) {
    const json::object* chat = trova_chat(s.stato(), chat_id);
    if (!chat) throw ErroreChiamata(chat_non_trovata, 404);
    json::object p{{"t", "testo"}, {"id", nuovo_id(s.nucleo().casuale())}, {"ts", s.nucleo().orologio().adesso_ms()},
                   {"testo", testo}};
    if (o.x) p["x"] = *o.x;
    if (!o.argomento.empty()) p["arg"] = o.argomento;
    if (!o.commento_a.empty()) {
        p["commento_a"] = o.commento_a;
        // A comment carries the profile name along with it.
        p["nome"] = s.stato().nome_profilo.value_or("");
    }
    if (!o.menzioni.empty()) {
        json::array menzioni;
        for (const auto& m : o.menzioni) menzioni.emplace_back(m);
        p["menzioni"] = std::move(menzioni);
    }
    if (o.muto) p["muto"] = true;
    if (o.inoltrato) p["inoltrato"] = true;
    if (o.inoltri > 0) p["inoltri"] = o.inoltri;
    if (!o.cita.empty()) {
        // If the quoted message is not in the chat, the text goes out without a quote instead of
        // failing.
        const auto i = indice_messaggio(*chat, o.cita);
        if (i >= 0) {
            const auto& q = chat->at("messaggi").as_array()[static_cast<std::size_t>(i)].as_object();
            // The quote copies the text and the kind, so it stays readable if the original is
            // later deleted. An empty sender is taken to be the user.
            p["cita"] = json::object{{"id", o.cita},
                                     {"da", stringa_di(q, "da").empty() ? s.stato().id.value_or("") : stringa_di(q, "da")},
                                     {"testo", stringa_di(q, "testo")},
                                     {"tipo", stringa_di(q, "tipo")}};
        }
    }
    return p;
}

// Returns the id, time and state of the new message. A failed send throws, but by then the message
// is already in the chat.
json::object invia_messaggio(Sessione& s, const std::string& chat_id, json::object payload) {
    if (!payload.contains("id")) payload["id"] = nuovo_id(s.nucleo().casuale());
    if (!payload.contains("ts")) payload["ts"] = s.nucleo().orologio().adesso_ms();
    const json::object* chat = trova_chat(s.stato(), chat_id);
    if (!chat) throw ErroreChiamata(chat_non_trovata, 404);
    ContestoRicco contesto;
    contesto.chat_con_bot = vero_di(*chat, "bot");
    payload = *normalizza_messaggio(std::move(payload), Lato::mittente, contesto);
    // Added after normalising and read from the chat, so an active timer replaces any value the
    // payload brought.
    if (const std::int64_t timer = intero_di(*chat, "timer"); timer > 0) payload["scade_s"] = timer;
    const std::string id = stringa_di(payload, "id");
    const std::string io = s.stato().id.value_or("");
    const bool salvati = stringa_di(*chat, "tipo") == chat_salvati;
    // Must come before the message is stored: slow mode looks for the user's last message and
    // would otherwise find this very one.
    if (!salvati) controlla_diritti(s, *chat, payload);

    json::object record = record_mio(io, payload);
    // A file sent from here has its clear copy already.
    if (auto* a = allegati::di(record); a && s.file().esiste(allegati::file_di(stringa_di(*a, "aid")))) (*a)["locale"] = true;
    memorizza(s, chat_id, std::move(record));
    // Saved messages have no recipient, so storing them is all there is to do and they count as
    // sent at once.
    if (salvati) {
        imposta_stato(s, chat_id, id, stato_inviato);
        s.salva();
        return json::object{{"id", id}, {"ts", payload.at("ts")}, {"stato", stato_inviato}};
    }
    try {
        // It saves the waiting message with the group before the post.
        invia_payload(s, chat_id, payload);
    } catch (const ErroreChiamata& e) {
        // Without an answer the server may hold it: waiting, offered again, never doubled.
        if (!gruppi_mls::esito_ignoto(e)) {
            // Marked as failed only when the outcome is known; otherwise the record keeps its
            // waiting state.
            imposta_stato(s, chat_id, id, stato_fallito);
            // A 404 alone is not enough, as other things can be missing too; the "destinatario"
            // field says that it was the addressee.
            if (e.stato() == 404 && e.extra().is_object() && e.extra().get_object().contains("destinatario"))
                destinatario_sparito(s, chat_id);
        }
        // Saved before the error is passed on, or the failed mark and the system line would not be
        // kept.
        s.salva();
        throw;
    }
    imposta_stato(s, chat_id, id, stato_inviato);
    s.salva();
    // The state is read back from the record, since a delivery mark may already have raised it
    // above sent. If the message is gone, the answer says sent.
    const json::object* dopo = trova_chat(s.stato(), chat_id);
    const auto i = indice_messaggio(*dopo, id);
    const std::int64_t stato = i >= 0 ? intero_di(dopo->at("messaggi").as_array()[static_cast<std::size_t>(i)].as_object(), "stato")
                                      : stato_inviato;
    return json::object{{"id", id}, {"ts", payload.at("ts")}, {"stato", stato}};
}

}  // namespace messaggi
