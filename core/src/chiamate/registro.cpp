/*
 * Keeps the call records in `stato.chiamate`, in the order they were added, and turns them into
 * what the page shows. The stored outcome stays raw: a ring that has run out is worked out on
 * reading, from the time passed in. Pointers and references handed out lead into that array, so
 * they must not be used after the next `aggiungi`.
 */
#include "chiamate/registro.h"

#include "gruppi/chat_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

namespace chiamate {

bool cid_valido(std::string_view cid) { return testo::esadecimale(cid, 32); }

json::object* record(archivio::StatoNucleo& stato, std::string_view cid) {
    for (auto& v : stato.chiamate)
        if (auto* r = v.if_object(); r && stringa_di(*r, "cid") == cid) return r;
    return nullptr;
}

json::object& record_esistente(archivio::StatoNucleo& stato, std::string_view cid) {
    // A malformed id is not looked up and ends in the same 404 as an unknown one.
    json::object* r = cid_valido(cid) ? record(stato, cid) : nullptr;
    if (!r) throw ErroreChiamata(chiamata_non_trovata, 404);
    return *r;
}

json::object& aggiungi(archivio::StatoNucleo& stato, json::object campi) {
    json::object r{{"ts", 0},         {"inizio", 0},    {"fine", 0},      {"cid", ""},     {"chat", ""},  {"da", ""},
                   {"esito", "squilla"}, {"video", false}, {"uscita", false}, {"link", false}, {"gruppo", false},
                   {"spettatore", false}};
    // Given fields overwrite the defaults, so every record has the full set of keys whatever the
    // caller leaves out.
    for (auto& [k, v] : campi) r[k] = std::move(v);
    auto& elenco = stato.chiamate;
    while (elenco.size() >= max_registro) elenco.erase(elenco.begin());
    // Room is made before appending: at 500 records one goes and the new one is the 500th. The
    // returned reference is taken last, when nothing moves the array any more.
    elenco.emplace_back(std::move(r));
    return elenco.back().as_object();
}

std::string esito_letto(const json::object& r, std::int64_t adesso_ms) {
    const std::string esito = stringa_di(r, "esito");
    // A ring started at 0 still reads "squilla" at 60000 ms and changes at 60001. The record
    // itself is not rewritten.
    if (esito != "squilla" || adesso_ms - messaggi::intero_di(r, "ts") <= squillo_ms) return esito;
    return messaggi::vero_di(r, "uscita") ? "annullata" : "persa";
}

json::object per_pagina(Sessione& s, const json::object& r, std::int64_t adesso_ms) {
    const auto& stato = s.stato();
    const std::string chat_id = stringa_di(r, "chat"), da = stringa_di(r, "da");
    // This name stays when the record's chat is not found in the archive, as with an empty chat
    // id.
    std::string nome = "Chiamata da link";
    if (const json::object* chat = messaggi::trova_chat(s.stato(), chat_id)) {
        nome = stringa_di(*chat, "tipo") == "diretta" ? conversazioni::nome_mostrato(stato, stringa_di(*chat, "contatto"))
                                                      : stringa_di(*chat, "nome");
    }
    const std::int64_t inizio = messaggi::intero_di(r, "inizio"), fine = messaggi::intero_di(r, "fine");
    // The length is cut to whole seconds: from 10000 to 12999 gives 2. A call never answered or
    // not yet ended has a zero time and gives 0.
    return json::object{{"cid", stringa_di(r, "cid")},
                        {"chat", chat_id},
                        {"nome", nome},
                        {"video", messaggi::vero_di(r, "video")},
                        {"uscita", messaggi::vero_di(r, "uscita")},
                        {"ts", messaggi::intero_di(r, "ts")},
                        {"inizio", inizio},
                        {"fine", fine},
                        {"esito", esito_letto(r, adesso_ms)},
                        {"link", messaggi::vero_di(r, "link")},
                        {"gruppo", messaggi::vero_di(r, "gruppo")},
                        {"da", da},
                        {"nomeDa", da == stato.id.value_or("") ? std::string("Tu") : conversazioni::nome_mostrato(stato, da)},
                        {"durata", inizio > 0 && fine > inizio ? (fine - inizio) / 1000 : 0}};
}

}  // namespace chiamate
