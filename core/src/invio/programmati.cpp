/*
 * Keeps texts in the account record until a chosen time, then sends them as ordinary messages.
 * Scheduling checks an entry, adds it and re-sorts the list by time, so the sending pass takes due
 * entries off the front and stops at the first that is not due. The three calls that change the
 * list save the session themselves. Nothing here runs a timer: the sending call answers with the
 * next due time.
 */
#include "invio/programmati.h"

#include <algorithm>
#include <boost/json.hpp>

#include "invio/invio.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

namespace messaggi {
namespace {

// Entries with equal times compare as neither first, so the stable sorts below keep them in the
// order they were added.
bool prima(const json::value& a, const json::value& b) {
    return intero_di(a.as_object(), "quando") < intero_di(b.as_object(), "quando");
}

}  // namespace

json::value programma(Sessione& s, const Dati& d) {
    const std::string chat = d.stringa("chat");
    if (!trova_chat(s.stato(), chat)) throw ErroreChiamata(chat_non_trovata_comando, 404);
    const std::string testo = d.stringa("testo");
    const std::int64_t quando = d.intero("quando");
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    // Both ends are accepted: with the clock at 1'000'000, the earliest time allowed is 1'030'000.
    if (quando < adesso + anticipo_minimo_ms || quando > adesso + anticipo_massimo_ms)
        throw ErroreChiamata("Scegli un'ora futura (entro un anno)", 400);
    auto& lista = s.stato().programmati;
    if (lista.size() >= max_programmati) throw ErroreChiamata("Troppi messaggi programmati", 400);
    if (testo::spazi_tolti(testo).empty()) throw ErroreChiamata("Messaggio vuoto", 400);
    if (testo::caratteri(testo) > max_testo) throw ErroreChiamata(testo_non_valido, 400);
    json::object voce{{"id", nuovo_id(s.nucleo().casuale())}, {"chat", chat}, {"testo", testo}, {"quando", quando}};
    if (const auto a = d.stringa("argomento"); !a.empty()) voce["argomento"] = a;
    if (const auto c = d.stringa("commentoA"); !c.empty()) voce["commentoA"] = c;
    lista.push_back(voce);
    std::stable_sort(lista.begin(), lista.end(), prima);
    s.salva();
    // The list holds a copy of the entry, so the id can still be read from the local object after
    // the sort has moved things around.
    return json::object{{"id", voce["id"]}, {"quando", quando}};
}

// An empty chat id lists the entries of all chats.
json::value programmati(Sessione& s, const Dati& d) {
    const std::string chat = d.stringa("chat");
    json::array out;
    for (const auto& v : s.stato().programmati)
        if (v.is_object() && (chat.empty() || stringa_di(v.get_object(), "chat") == chat)) out.push_back(v);
    return json::object{{"programmati", std::move(out)}};
}

// An id that matches nothing leaves the list as it was and still answers ok.
json::value programma_annulla(Sessione& s, const Dati& d) {
    const std::string id = d.stringa("id");
    auto& lista = s.stato().programmati;
    lista.erase(std::remove_if(lista.begin(), lista.end(),
                               [&](const json::value& v) { return v.is_object() && stringa_di(v.get_object(), "id") == id; }),
                lista.end());
    s.salva();
    return json::object{{"ok", true}};
}

json::value programmati_invia(Sessione& s, const Dati&) {
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    std::vector<json::object> dovuti;
    auto& lista = s.stato().programmati;
    std::stable_sort(lista.begin(), lista.end(), prima);
    while (!lista.empty() && lista.front().is_object() && intero_di(lista.front().get_object(), "quando") <= adesso) {
        dovuti.push_back(lista.front().get_object());
        lista.erase(lista.begin());
    }
    // Due entries leave the saved list before the first one is posted, so an interruption while
    // sending cannot make the next call send them a second time.
    s.salva();
    std::int64_t inviati = 0;
    for (const auto& v : dovuti) {
        const std::string chat = stringa_di(v, "chat");
        // An entry whose chat is gone is dropped here, as it has already left the list.
        if (!trova_chat(s.stato(), chat)) continue;
        OpzioniTesto o;
        o.argomento = stringa_di(v, "argomento");
        o.commento_a = stringa_di(v, "commentoA");
        try {
            invia_messaggio(s, chat, payload_testo(s, chat, stringa_di(v, "testo"), o));
            ++inviati;
        } catch (const ErroreChiamata&) {
            // stored as failed or waiting: the chat offers it again
        }
    }
    const auto& resto = s.stato().programmati;
    // The list is sorted, so its front is the next one due.
    const std::int64_t prossimo = resto.empty() || !resto.front().is_object() ? 0 : intero_di(resto.front().get_object(), "quando");
    return json::object{{"inviati", inviati}, {"prossimo", prossimo}};
}

}  // namespace messaggi
