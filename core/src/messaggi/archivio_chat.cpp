/*
 * Reads and changes the chat records held in the account's state, which are JSON objects with a
 * list of messages in order of storing. The readers at the top turn missing or mistyped fields
 * into neutral values, and the rest builds on them. New messages go through one function that
 * refuses duplicates, sets the expiry and counts unread ones; a cached earliest expiry per chat
 * lets pruning skip chats with nothing due. Receipts are kept per account, and the overall state
 * of a message is derived from them.
 */
#include "messaggi/archivio_chat.h"

#include <algorithm>
#include <boost/json.hpp>

#include "messaggi/gestione_chat.h"
#include "messaggi/indice.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"

namespace messaggi {

// A missing or non-numeric field reads as 0, so callers cannot tell it from a stored 0. Unsigned
// values too large for the signed type are capped at its maximum, and fractions are cut off.
std::int64_t intero_di(const json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    if (!v) return 0;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v->get_uint64(), INT64_MAX));
    if (v->is_double()) return static_cast<std::int64_t>(v->get_double());
    return 0;
}

// Just a JSON true counts; a number 1 or a string reads as false.
bool vero_di(const json::object& o, const char* nome) {
    const auto* v = o.if_contains(nome);
    return v && v->is_bool() && v->get_bool();
}

// The user's own address book wins over the profile name, and an empty entry there falls through
// to the profile.
std::string nome_di(const archivio::StatoNucleo& st, const std::string& account) {
    if (auto it = st.rubrica.find(account); it != st.rubrica.end() && !it->second.empty()) return it->second;
    if (auto it = st.profili.find(account); it != st.profili.end()) return it->second;
    return "";
}

bool diretta_ricostruibile(const json::object& chat) {
    return stringa_di(chat, "tipo") == "diretta" && identita::account_valido(stringa_di(chat, "contatto")) &&
           !vero_di(chat, "contatto_eliminato");
}

json::object* trova_chat(archivio::StatoNucleo& stato, std::string_view id) {
    auto* v = stato.chat.if_contains(id);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

const json::object* trova_chat(const archivio::StatoNucleo& stato, std::string_view id) {
    const auto* v = stato.chat.if_contains(id);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

// Creates the list when it is missing, and replaces a value of another type with an empty list, so
// the caller can append at once.
json::array& messaggi_di(json::object& chat) {
    auto& v = chat["messaggi"];
    if (!v.is_array()) v = json::array{};
    return v.get_array();
}

// Uses the time of the last message stored, which need not be the highest time in the list; a chat
// without messages falls back to its creation time.
std::int64_t ultima_attivita(const json::object& chat) {
    const auto* v = chat.if_contains("messaggi");
    const auto* lista = v ? v->if_array() : nullptr;
    if (lista && !lista->empty() && lista->back().is_object()) return intero_di(lista->back().get_object(), "ts");
    return intero_di(chat, "creata");
}

std::ptrdiff_t indice_messaggio(const json::object& chat, std::string_view id) {
    const auto* v = chat.if_contains("messaggi");
    if (!v || !v->is_array()) return -1;
    const auto& lista = v->get_array();
    // Newest last: the messages acted on are most often recent.
    for (std::size_t i = lista.size(); i-- > 0;) {
        const auto* o = lista[i].if_object();
        const auto* mid = o ? o->if_contains("id") : nullptr;
        if (mid && mid->is_string() && mid->get_string() == id) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

// False means nothing was changed: the id is malformed or already present. The check comes first
// because the steps after it move the cached expiry and the unread count.
bool aggiungi_messaggio(json::object& chat, json::object m) {
    const std::string id = stringa_di(m, "id");
    if (!id_valido(id) || indice_messaggio(chat, id) >= 0) return false;
    // The chat's timer is in seconds and fills in for a message without its own expiry: ts
    // 1'000'000 with timer 60 gives 1'060'000.
    if (const std::int64_t timer = intero_di(chat, "timer"); timer > 0 && intero_di(m, "scade") == 0)
        m["scade"] = intero_di(m, "ts") + timer * 1000;
    // The cached expiry is lowered when it exists: 5'000 with a new 3'000 becomes 3'000, and 0
    // stands for none so far. When the key is absent it is left so, since absence makes pruning
    // look through the whole chat; writing this one value could hide an older, earlier expiry.
    if (const std::int64_t scade = intero_di(m, "scade"); scade > 0 && chat.contains(scade_prima)) {
        const std::int64_t prima = intero_di(chat, scade_prima);
        chat[scade_prima] = prima == 0 ? scade : std::min(prima, scade);
    }
    const bool altrui = !vero_di(m, "mio") && stringa_di(m, "tipo") != "sistema";
    if (altrui && stringa_di(chat, "tipo") != chat_salvati) chat["non_letti"] = intero_di(chat, "non_letti") + 1;
    chat.erase("eliminata");
    messaggi_di(chat).push_back(std::move(m));
    return true;
}

bool memorizza(Sessione& s, const std::string& chat_id, json::object m, Indice* indice) {
    json::object* chat = trova_chat(s.stato(), chat_id);
    if (!chat) return false;
    // Id and text are copied before the record is moved away, because the index needs them once
    // the message is stored.
    const std::string id = stringa_di(m, "id");
    const bool da_indicizzare = stringa_di(m, "tipo") != "sistema" && !stringa_di(m, "testo").empty();
    const std::string testo = stringa_di(m, "testo");
    if (!aggiungi_messaggio(*chat, std::move(m))) return false;
    if (!da_indicizzare) return true;
    // A caller storing many messages can pass an index it already holds; this function changes it
    // but does not write it out.
    if (indice) indice->metti(chat_id, id, testo);
    else aggiungi_all_indice(s, chat_id, id, testo);
    return true;
}

// The records go first, then their index entries and attachments, using the copies collected on
// the way. The index is opened once for all of them, and not at all when nothing expired. The
// session is not saved here; true tells the caller that messages went.
bool pota(Sessione& s) {
    std::vector<std::pair<std::string, json::object>> tolti;
    if (!pota_scaduti(s.stato(), s.nucleo().orologio().adesso_ms(), &tolti)) return false;
    Indice indice(s.file());
    for (const auto& [chat, m] : tolti) {
        indice.togli(chat, stringa_di(m, "id"));
        togli_allegato(s, m);
    }
    indice.scrivi(s.file());
    return true;
}

json::object riga_di_sistema(std::string id, std::string testo, std::int64_t ts) {
    return json::object{{"id", std::move(id)}, {"mio", false},  {"da", ""},      {"tipo", "sistema"},
                        {"testo", std::move(testo)}, {"ts", ts}, {"stato", 0}, {"scade", 0}, {"allegato", nullptr}};
}

bool pota_scaduti(archivio::StatoNucleo& stato, std::int64_t adesso_ms,
                  std::vector<std::pair<std::string, json::object>>* tolti) {
    // A chat whose earliest expiry is known and not yet due is skipped without a look
    // (nor marked changed).
    std::vector<std::string> da_guardare;
    for (const auto& [id, c] : std::as_const(stato.chat)) {
        const auto* chat = c.if_object();
        const auto* v = chat ? chat->if_contains("messaggi") : nullptr;
        if (!v || !v->is_array()) continue;
        // A cached 0 means nothing in the chat expires. A chat without the key has not been
        // examined yet and goes on the list.
        if (const auto* prima = chat->if_contains(scade_prima); prima && prima->is_int64() &&
                                                                 (prima->get_int64() == 0 || prima->get_int64() > adesso_ms))
            continue;
        da_guardare.emplace_back(id);
    }
    bool cambiato = false;
    // The first pass kept just ids of objects that hold a message array, so the lookups here need
    // no further check.
    for (const auto& id : da_guardare) {
        auto* chat = trova_chat(stato, id);
        auto* v = chat->if_contains("messaggi");
        auto& lista = v->get_array();
        const auto scade_di = [](const json::value& m) {
            const auto* o = m.if_object();
            return o ? intero_di(*o, "scade") : 0;
        };
        json::array tenuti;
        std::int64_t prossima = 0;
        bool tolto = false;
        // Splits the list and finds the next expiry in one pass. With the time at 5'000 and
        // expiries 0, 4'000, 5'000, 9'000, 7'000, the second and third go, the others stay in
        // order, and 7'000 becomes the cached value.
        for (auto& m : lista) {
            const std::int64_t scade = scade_di(m);
            if (scade > 0 && scade <= adesso_ms) {
                if (tolti && m.is_object()) tolti->emplace_back(id, m.get_object());
                tolto = true;
                continue;
            }
            if (scade > 0) prossima = prossima == 0 ? scade : std::min(prossima, scade);
            tenuti.push_back(std::move(m));
        }
        lista = std::move(tenuti);
        (*chat)[scade_prima] = prossima;
        // Refreshing the cached expiry alone is not reported as a change; removed messages are.
        cambiato |= tolto;
    }
    return cambiato;
}

namespace {

// Three slots for each account: delivered, read, listened, with 0 for not known. A value of
// another shape is reset to zeros, so callers can index it directly.
json::array& tempi_di(json::object& m, const std::string& account) {
    auto& tempi = m["tempi"];
    if (!tempi.is_object()) tempi = json::object{};
    auto& t = tempi.get_object()[account];
    if (!t.is_array() || t.get_array().size() != 3) t = json::array{0, 0, 0};
    return t.get_array();
}

}  // namespace

void registra_ricevuta(json::object& m, const std::string& account, int stato, std::int64_t ts,
                       const std::vector<std::string>& destinatari) {
    if (stato != 2 && stato != 3) return;
    auto& consegne = m["consegne"];
    if (!consegne.is_object()) consegne = json::object{};
    auto& mio = consegne.get_object()[account];
    const std::int64_t prima = mio.is_int64() ? mio.get_int64() : 1;
    // The level of an account does not go down: a delivery receipt arriving after a read one
    // leaves it at 3.
    mio = std::max<std::int64_t>(prima, stato);
    auto& tempi = tempi_di(m, account);
    if (tempi[0].is_int64() && tempi[0].get_int64() == 0) tempi[0] = ts;  // read implies delivered
    if (stato == 3) tempi[1] = ts;

    // The message is as far along as its slowest recipient, and one without a receipt counts as 1.
    // With one member at 3 and another silent the result is 1; when the second reports 2, it
    // becomes 2.
    std::int64_t minimo = 3;
    for (const auto& d : destinatari) {
        const auto* v = consegne.get_object().if_contains(d);
        minimo = std::min<std::int64_t>(minimo, v && v->is_int64() ? v->get_int64() : 1);
    }
    // Without recipients the loop leaves the starting 3, which would show the message as read by
    // nobody.
    if (destinatari.empty()) minimo = 1;
    const std::int64_t attuale = intero_di(m, "stato");
    // Failed is 9, higher than the other states, so a plain comparison would never leave it.
    // Receipts from all recipients prove that it arrived after all and replace the failure.
    if (attuale == 9 ? minimo >= 2 : minimo > attuale) m["stato"] = minimo;
}

void registra_ascolto(json::object& m, const std::string& account, std::int64_t ts) {
    tempi_di(m, account)[2] = ts;
}

json::object info_messaggio(const json::object& m, const std::vector<std::pair<std::string, std::string>>& destinatari) {
    const auto* consegne = m.if_contains("consegne");
    const auto* tempi = m.if_contains("tempi");
    const std::int64_t complessivo = intero_di(m, "stato");
    json::array out;
    for (const auto& [id, nome] : destinatari) {
        const json::value* c = consegne && consegne->is_object() ? consegne->get_object().if_contains(id) : nullptr;
        const std::int64_t raggiunto = c && c->is_int64() ? c->get_int64() : 0;
        const json::value* t = tempi && tempi->is_object() ? tempi->get_object().if_contains(id) : nullptr;
        auto tempo = [&](std::size_t i) -> std::int64_t {
            if (!t || !t->is_array() || t->get_array().size() <= i || !t->get_array()[i].is_int64()) return 0;
            return t->get_array()[i].get_int64();
        };
        // A known time is given as a number, a state reached without a time as true, and anything
        // else as null.
        auto campo = [&](std::size_t i, bool raggiunto_senza_tempo) -> json::value {
            if (tempo(i) > 0) return tempo(i);
            if (raggiunto_senza_tempo) return true;
            return nullptr;
        };
        // An overall state of 2 or 3 implies delivery to everybody, so it fills in for an account
        // without a record of its own; 9 is excluded because it is failure, not progress. Reading
        // is taken from the account's own record alone.
        out.push_back(json::object{{"id", id},
                                   {"nome", nome},
                                   {"consegnato", campo(0, raggiunto > 1 || (complessivo >= 2 && complessivo != 9))},
                                   {"letto", campo(1, raggiunto > 2)},
                                   {"ascoltato", campo(2, false)}});
    }
    return json::object{{"destinatari", std::move(out)}, {"modificato", intero_di(m, "modificato")}};
}

}  // namespace messaggi
