/*
 * Applies an arriving call signal to the call history and says what the page should be told. An
 * "invito" creates the record under its call id; the later signals look that record up and move
 * its outcome on from "squilla" or "in_corso". Who sent the signal and whether the call is
 * outgoing decide which moves are accepted. The caller gets back an event, a missed-call
 * notification, both or neither.
 */
#include "chiamate/segnali.h"

#include "chiamate/registro.h"
#include "gruppi/chat_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"

namespace chiamate {
namespace {

using messaggi::intero_di;
using messaggi::vero_di;

json::object notifica_persa(const std::string& chat, const std::string& da, const std::string& titolo, bool video) {
    return json::object{{"chat", chat}, {"titolo", titolo}, {"testo", video ? "Videochiamata persa" : "Chiamata vocale persa"},
                        {"chi", da}};
}

}  // namespace

bool e_segnale(const messaggi::Ricevuto& r) {
    return r.tipo == messaggi::Ricevuto::Tipo::applicazione && stringa_di(r.payload, "t") == "chiamata";
}

Segnale applica_segnale(Sessione& s, const messaggi::Ricevuto& r) {
    Segnale out;
    const json::object& p = r.payload;
    const std::string f = stringa_di(p, "f"), cid = stringa_di(p, "cid");
    const json::object* chat = messaggi::chat_del_gruppo(s, r.gruppo);
    // A malformed id, a group with no chat or a blocked sender leaves the history untouched and
    // returns an empty result.
    if (!cid_valido(cid) || !chat || s.stato().bloccati.contains(r.mittente)) return out;
    const std::string chat_id = stringa_di(*chat, "id");
    const std::string io = s.stato().id.value_or("");
    const bool mio = r.mittente == io;  // from this account's other device
    const bool gruppo = stringa_di(*chat, "tipo") != "diretta";
    const bool video = vero_di(p, "video");
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    // The sender's time is capped at now, so a clock running ahead cannot lengthen the ringing; a
    // missing or non-positive time counts as now.
    const std::int64_t ts = intero_di(p, "ts") > 0 ? std::min(intero_di(p, "ts"), adesso) : adesso;
    const std::string nome = conversazioni::nome_mostrato(s.stato(), r.mittente);
    const std::string nome_chat = gruppo ? stringa_di(*chat, "nome") : nome;
    json::object evento{{"cid", cid},     {"f", f},           {"chat", chat_id}, {"da", r.mittente}, {"nome", nome},
                        {"video", video}, {"gruppo", gruppo}, {"nomeChat", nome_chat}, {"ts", ts}};

    json::object* rec = record(s.stato(), cid);
    // The outcome is copied before any change, so the branches below all judge the state the
    // signal found.
    const std::string esito = rec ? stringa_di(*rec, "esito") : "";
    const bool squilla = esito == "squilla";
    if (f == "invito") {
        // A repeated invitation for a known call must not ring again or add a second record.
        if (rec) return out;
        const bool in_tempo = adesso - ts <= squillo_ms;
        // Our own late invitation is still stored as "squilla"; `esito_letto` then shows it as
        // cancelled once its minute is over.
        aggiungi(s.stato(), {{"ts", ts},
                             {"cid", cid},
                             {"chat", chat_id},
                             {"da", r.mittente},
                             {"esito", mio || in_tempo ? "squilla" : "persa"},
                             {"video", video},
                             {"uscita", mio},
                             {"gruppo", gruppo}});
        s.salva();
        if (mio) return out;  // placed on the phone: this device does not ring
        if (!in_tempo) {
            out.notifica = notifica_persa(chat_id, r.mittente, nome_chat, video);
            return out;  // too old to ring
        }
        out.evento = std::move(evento);
        return out;
    }
    // Only an invitation creates a record, so an answer or ending for an unknown call is dropped.
    if (!rec) return out;
    const bool uscita = vero_di(*rec, "uscita");
    // An answer counts when we placed the call or when our other device gave it. Another member
    // answering an incoming group call leaves our record ringing.
    if (f == "accetta" && squilla && (uscita || mio)) {
        (*rec)["esito"] = "in_corso";
        (*rec)["inizio"] = ts;
        // Answered on another of this account's devices: the ringing here ends.
        if (mio && !uscita) evento["altroDispositivo"] = true;
    } else if ((f == "rifiuta" || f == "occupato") && squilla && (mio ? !uscita : uscita && !gruppo)) {
        (*rec)["esito"] = f == "rifiuta" ? "rifiutata" : "occupato";
        (*rec)["fine"] = ts;
        // A decline by one member does not close an outgoing group call, so this branch takes
        // others' refusals only in direct chats, and our own only for incoming calls.
        if (mio) evento["altroDispositivo"] = true;
    } else if (f == "fine" && squilla && !uscita && stringa_di(*rec, "da") == r.mittente) {
        (*rec)["esito"] = "persa";
        (*rec)["fine"] = ts;
        // Whether it was a video call is read from the record made by the invitation, not from
        // this ending signal.
        out.notifica = notifica_persa(chat_id, r.mittente, nome_chat, vero_di(*rec, "video"));
    } else if (f == "fine" && esito == "in_corso" && !gruppo) {
        (*rec)["esito"] = "risposta";
        (*rec)["fine"] = ts;
    }
    // A signal that matched no branch changes no record but still reaches the page as an event.
    s.salva();
    out.evento = std::move(evento);
    return out;
}

}  // namespace chiamate
