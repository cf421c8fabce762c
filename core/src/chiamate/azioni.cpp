/*
 * Carries out the call actions, each taking a session, a chat id and a JSON request and returning
 * a JSON answer. Most of them find or add a record in the state's `chiamate` list by its `cid`,
 * move its outcome and times, save, and then tell the chat with a signal. Placing a call is the
 * exception: there the signal goes out before the record is added and saved. An outcome moves from
 * `squilla` to `in_corso` to `risposta`, or ends as `annullata`, `rifiutata` or `persa`. Link
 * calls share the list but send no signal.
 */
#include "chiamate/azioni.h"

#include <algorithm>

#include "chiamate/chiave.h"
#include "chiamate/registro.h"
#include "cripto/encoding.h"
#include "gruppi/chat_gruppo.h"
#include "invio/azione.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"

namespace chiamate {
namespace {

using messaggi::vero_di;

constexpr const char* link_non_valido = "Link di chiamata non valido";
constexpr std::size_t max_nomi = 64;

std::int64_t adesso(Sessione& s) { return s.nucleo().orologio().adesso_ms(); }

// A malformed id is reported as a call not found, 404, whereas the token and link actions answer
// 400.
std::string cid_di(const json::object& d) {
    const std::string cid = stringa_di(d, "cid");
    if (!cid_valido(cid)) throw ErroreChiamata(chiamata_non_trovata, 404);
    return cid;
}

// Only the invitation carries `chiamata`; the other signals are marked `silenzioso`.
void segnale(Sessione& s, const std::string& chat, const std::string& f, const std::string& cid, bool video) {
    json::object p{{"t", "chiamata"}, {"f", f}, {"cid", cid}, {"video", video}};
    if (f == "invito") p["chiamata"] = true;
    else p["silenzioso"] = true;
    messaggi::invia_payload(s, chat, std::move(p));
}

bool di_gruppo(const json::object& chat) { return stringa_di(chat, "tipo") != "diretta"; }

// A link key: base64url, 40 to 64 characters (it goes into a URL as it is).
bool chiave_link_valida(std::string_view k) {
    // The unpadded form of 32 bytes, 43 characters, passes; a trailing `=` does not.
    return k.size() >= 40 && k.size() <= 64 && std::all_of(k.begin(), k.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

// The key follows the `#`, and browsers do not send that part of a URL to the server.
json::object risposta_link(Sessione& s, const std::string& cid, const std::string& chiave, bool video) {
    return json::object{{"cid", cid},
                        {"chiave", chiave},
                        {"indice", 0},
                        {"url", s.nucleo().server() + "/c/" + cid + "#" + chiave},
                        {"video", video}};
}

// Walks from the back, so the last entries come first, and judges them all against one reading of
// the clock. `scelto` is a plain function pointer: a lambda passed here cannot capture.
json::array elenco(Sessione& s, bool (*scelto)(const json::object&, std::int64_t)) {
    const std::int64_t ora = adesso(s);
    json::array out;
    for (auto it = s.stato().chiamate.rbegin(); it != s.stato().chiamate.rend(); ++it)
        if (const auto* r = it->if_object(); r && scelto(*r, ora)) out.emplace_back(per_pagina(s, *r, ora));
    return out;
}

}  // namespace

json::value az_chiama(Sessione& s, const std::string& chat_id, const json::object& d) {
    const json::object& chat = messaggi::chat_esistente(s, chat_id);
    const bool video = vero_di(d, "video");
    const std::string cid = cripto::to_hex(s.nucleo().casuale().bytes(16));
    // Obtained before the invitation goes out. If this or the signal throws, no call is recorded.
    json::object chiave = chiave_chat(s, chat, cid);
    const bool gruppo = di_gruppo(chat);
    segnale(s, chat_id, "invito", cid, video);
    aggiungi(s.stato(), {{"ts", adesso(s)},
                         {"cid", cid},
                         {"chat", chat_id},
                         {"da", s.stato().id.value_or("")},
                         {"video", video},
                         {"uscita", true},
                         {"gruppo", gruppo}});
    s.salva();
    return chiave;
}

json::value az_rispondi(Sessione& s, const std::string& chat_id, const json::object& d) {
    json::object& r = record_esistente(s.stato(), cid_di(d));
    const std::string cid = stringa_di(r, "cid");
    // Comes before the record is touched, so a failure here leaves the outcome as it was.
    json::object chiave = chiave_chat(s, messaggi::chat_esistente(s, chat_id), cid);
    r["esito"] = "in_corso";
    // Set only once: answering again keeps the first start time.
    if (messaggi::intero_di(r, "inizio") == 0) r["inizio"] = adesso(s);
    s.salva();
    segnale(s, chat_id, "accetta", cid, vero_di(r, "video"));
    return chiave;
}

json::value az_rifiuta(Sessione& s, const std::string& chat_id, const json::object& d) {
    json::object& r = record_esistente(s.stato(), cid_di(d));
    r["esito"] = "rifiutata";
    r["fine"] = adesso(s);
    s.salva();
    segnale(s, chat_id, "rifiuta", stringa_di(r, "cid"), vero_di(r, "video"));
    return json::object{{"ok", true}};
}

// Busy with another call: the invitation (recorded by synchronisation) is a missed one.
json::value az_occupato(Sessione& s, const std::string& chat_id, const json::object& d) {
    const std::string cid = cid_di(d);
    bool video = false;
    // The invitation may not be recorded here yet. The busy signal still goes out, with `video`
    // false.
    if (json::object* r = record(s.stato(), cid)) {
        r->insert_or_assign("esito", "persa");
        video = vero_di(*r, "video");
        s.salva();
    }
    segnale(s, chat_id, "occupato", cid, video);
    return json::object{{"ok", true}};
}

json::value az_fine_chiamata(Sessione& s, const std::string& chat_id, const json::object& d) {
    json::object& r = record_esistente(s.stato(), cid_di(d));
    // Copied before the record changes, because the signal decision needs the earlier outcome.
    // When the caller cancels a ringing group call, the record becomes `annullata` while `esito`
    // still says `squilla`, so the signal is sent.
    const std::string esito = stringa_di(r, "esito");
    const bool uscita = vero_di(r, "uscita"), link = vero_di(r, "link"), gruppo = vero_di(r, "gruppo");
    // An outcome already settled, such as `persa`, is kept.
    if (esito == "squilla") r["esito"] = uscita ? "annullata" : "rifiutata";
    else if (esito == "in_corso") r["esito"] = "risposta";
    if (messaggi::intero_di(r, "fine") == 0) r["fine"] = adesso(s);
    s.salva();
    // Nothing for a link call; in a group only the caller cancelling a ringing call tells the chat.
    const bool manda = !link && !chat_id.empty() && (!gruppo || (uscita && esito == "squilla"));
    if (manda) segnale(s, chat_id, "fine", stringa_di(r, "cid"), vero_di(r, "video"));
    return json::object{{"ok", true}};
}

json::value az_in_corso(Sessione& s, const std::string&, const json::object& d) {
    json::object& r = record_esistente(s.stato(), cid_di(d));
    // Only a ringing call moves on, so a late request does not reopen one that has ended. No
    // signal is sent from here.
    if (stringa_di(r, "esito") == "squilla") r["esito"] = "in_corso";
    if (messaggi::intero_di(r, "inizio") == 0) r["inizio"] = adesso(s);
    s.salva();
    return json::object{{"ok", true}};
}

json::value az_chiave_chiamata(Sessione& s, const std::string& chat_id, const json::object& d) {
    return chiave_chat(s, messaggi::chat_esistente(s, chat_id), cid_di(d));
}

json::value az_token_chiamata(Sessione& s, const std::string& chat_id, const json::object& d) {
    // Called for its check alone. An empty chat id is let through, as a link call's record has no
    // chat.
    if (!chat_id.empty()) messaggi::chat_esistente(s, chat_id);
    const std::string cid = stringa_di(d, "cid");
    if (!cid_valido(cid)) throw ErroreChiamata(link_non_valido, 400);
    // May be null: a call with no record takes `spettatore` from the request alone. With a record,
    // a spectator stays one even if the request does not say so.
    const json::object* r = record(s.stato(), cid);
    json::object corpo{{"cid", cid},
                       {"schermo", vero_di(d, "schermo")},
                       {"spettatore", vero_di(d, "spettatore") || (r && vero_di(*r, "spettatore"))}};
    if (vero_di(d, "diretta")) corpo["diretta"] = true;
    return s.server_api().chiama("/v1/chiamate/token", corpo);
}

// The record starts as `risposta`, not `in_corso`, because making a link does not join the call;
// `az_chiudi_aperte` therefore passes over it. The key goes into the answer and not into this
// record.
json::value az_link_chiamata(Sessione& s, const std::string&, const json::object& d) {
    const bool video = vero_di(d, "video");
    const std::string cid = cripto::to_hex(s.nucleo().casuale().bytes(16));
    const std::string chiave = nuova_chiave_link(s);
    aggiungi(s.stato(), {{"ts", adesso(s)},
                         {"cid", cid},
                         {"da", s.stato().id.value_or("")},
                         {"esito", "risposta"},
                         {"video", video},
                         {"uscita", true},
                         {"link", true},
                         {"gruppo", true}});
    s.salva();
    return risposta_link(s, cid, chiave, video);
}

json::value az_entra_link(Sessione& s, const std::string&, const json::object& d) {
    const std::string cid = stringa_di(d, "cid"), chiave = stringa_di(d, "chiave");
    // Both parts end up in the returned URL, so they are checked before anything is recorded.
    if (!cid_valido(cid) || !chiave_link_valida(chiave)) throw ErroreChiamata(link_non_valido, 400);
    const bool video = vero_di(d, "video");
    // Entering again, or entering a link made here, finds the record and leaves it unchanged, with
    // its first times and flags.
    if (!record(s.stato(), cid)) {
        aggiungi(s.stato(), {{"ts", adesso(s)},
                             {"inizio", adesso(s)},
                             {"cid", cid},
                             {"esito", "in_corso"},
                             {"video", video},
                             {"uscita", true},
                             {"link", true},
                             {"gruppo", true},
                             {"spettatore", vero_di(d, "spettatore")}});
        s.salva();
    }
    return risposta_link(s, cid, chiave, video);
}

json::value az_chiamate_attese(Sessione& s, const std::string&, const json::object&) {
    // Incoming calls still ringing, with an age of exactly `squillo_ms` included. Older ones are
    // left out of the answer, but their records are not changed.
    return json::object{{"chiamate", elenco(s, [](const json::object& r, std::int64_t ora) {
                             return !vero_di(r, "uscita") && stringa_di(r, "esito") == "squilla" &&
                                    ora - messaggi::intero_di(r, "ts") <= squillo_ms;
                         })}};
}

json::value az_chiudi_aperte(Sessione& s, const std::string&, const json::object&) {
    bool cambiato = false;
    for (auto& v : s.stato().chiamate) {
        auto* r = v.if_object();
        // Ringing calls and entries that are not objects are passed over.
        if (!r || stringa_di(*r, "esito") != "in_corso") continue;
        (*r)["esito"] = "risposta";
        // An end already noted is kept; otherwise the call ends now.
        if (messaggi::intero_di(*r, "fine") == 0) (*r)["fine"] = adesso(s);
        cambiato = true;
    }
    if (cambiato) s.salva();
    return json::object{{"ok", true}};
}

json::value az_registro(Sessione& s, const std::string&, const json::object&) {
    return json::object{{"chiamate", elenco(s, [](const json::object&, std::int64_t) { return true; })}};
}

json::value az_registro_cancella(Sessione& s, const std::string&, const json::object& d) {
    const std::string cid = stringa_di(d, "cid");
    auto& elenco_ = s.stato().chiamate;
    // An empty `cid` clears the whole log. Otherwise every entry with that id goes, and entries
    // that are not objects stay.
    if (cid.empty()) elenco_.clear();
    else
        elenco_.erase(std::remove_if(elenco_.begin(), elenco_.end(),
                                     [&](const json::value& v) { return v.is_object() && stringa_di(v.get_object(), "cid") == cid; }),
                      elenco_.end());
    s.salva();
    return json::object{{"ok", true}};
}

// Room identities are "<account>~<device>" with a suffix: the account names the person.
json::value az_nomi(Sessione& s, const std::string&, const json::object& d) {
    json::object out;
    const auto* ids = d.if_contains("ids");
    if (!ids || !ids->is_array()) return out;
    const std::string io = s.stato().id.value_or("");
    std::size_t n = 0;
    for (const auto& v : ids->get_array()) {
        // Counts entries of any type, so the loop stops at the 65th even when some before it were
        // skipped.
        if (n++ >= max_nomi) break;
        if (!v.is_string()) continue;
        const std::string identita(v.get_string());
        // `ab12~3` gives `ab12`. Without a `~`, find returns npos and the whole identity is the
        // account.
        const std::string account = identita.substr(0, identita.find('~'));
        // Keyed by the full identity, so two devices of one account each get an entry; the user's
        // own devices all show as `Tu`.
        out[identita] = account == io ? std::string("Tu") : conversazioni::nome_mostrato(s.stato(), account);
    }
    return out;
}

}  // namespace chiamate
