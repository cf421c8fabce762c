/*
 * Runs one synchronisation pass in three stages. A short locked step reads the token and the last
 * applied number; the network step, unlocked, confirms earlier items and reads the queue; a second
 * locked step applies the items, runs the upkeep and builds the answer. `Esito` collects what each
 * step changed, and downloads follow once the lock is released. Item order matters, because
 * `ultimo_seq` decides what is skipped.
 */
#include "sincronizzazione/sincronizza.h"

#include <algorithm>
#include <boost/json.hpp>
#include <set>

#include "allegati/lettura_allegato.h"
#include "allegati/record.h"
#include "dispositivi/completamento.h"
#include "gruppi/passo_gruppi.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/pacchetti.h"
#include "sincronizzazione/dispositivi.h"
#include "sincronizzazione/elemento.h"
#include "sincronizzazione/in_attesa.h"
#include "sincronizzazione/manutenzione.h"
#include "sincronizzazione/notifiche.h"
#include "sincronizzazione/ricevute.h"

namespace sincronizzazione {
namespace {

// Cleared on every way out of the pass.
struct Occupato {
    Nucleo& n;
    ~Occupato() { n.fine_sincronizzazione(); }
};

// Copied out under the lock so that the network step can use them without holding it.
struct Inizio {
    std::string token;
    std::uint64_t applicato = 0;  // what the archive written by an earlier call holds
};

// Gathers results across the pass. The sets name a chat once however many items touch it;
// `con_nuovi` takes only chats with a new message from someone else, while `chat` takes every chat
// noted as changed.
struct Esito {
    std::set<std::string> chat;
    std::set<std::string> con_nuovi;
    json::array notifiche;
    json::array chiamate;
    std::vector<std::string> da_scaricare;  // aids the download settings take
    std::int64_t collegando = 0;
    bool potati = false;
};

// What one applied item changed, noted for the answer.
void raccogli(Sessione& s, const Elemento& e, Esito& out) {
    if (!e.ricevuto.gruppo.empty())
        if (const json::object* chat = messaggi::chat_del_gruppo(s, e.ricevuto.gruppo)) out.chat.insert(stringa_di(*chat, "id"));
    if (e.chiamata.evento) out.chiamate.push_back(*e.chiamata.evento);
    if (e.chiamata.notifica) out.notifiche.push_back(*e.chiamata.notifica);
    const auto& m = e.messaggio;
    // Items that touched no message end here; their group's chat and any call event are already
    // noted.
    if (m.chat.empty()) return;
    out.chat.insert(m.chat);
    if (!m.reazione.empty()) {
        json::object n = per_reazione(s, m.chat, e.ricevuto.mittente, m.reazione);
        if (!n.empty()) out.notifiche.push_back(std::move(n));
    }
    if (m.nuovo.empty()) return;
    json::object* chat = messaggi::trova_chat(s.stato(), m.chat);
    // The record is looked up by id, and -1 means that it is not in the chat, so there is nothing
    // to announce or acknowledge.
    const auto i = chat ? messaggi::indice_messaggio(*chat, m.nuovo) : -1;
    if (i < 0) return;
    const json::object& record = messaggi::messaggi_di(*chat)[static_cast<std::size_t>(i)].as_object();
    if (messaggi::vero_di(record, "mio")) return;  // from this account's other device
    out.con_nuovi.insert(m.chat);
    // Only noted: the receipt is posted by a later pass.
    annota_ricevuta(s, m.chat, m.nuovo);
    if (json::object n = per_messaggio(s, m.chat, record); !n.empty()) out.notifiche.push_back(std::move(n));
    const json::object* a = allegati::di(record);
    // Attachments marked `grande` or `una_volta` are never fetched ahead, whatever the download
    // settings say.
    if (a && !messaggi::vero_di(*a, "grande") && !messaggi::vero_di(*a, "una_volta") &&
        allegati::scaricato_da_solo(s.stato(), stringa_di(*a, "tipo"), s.nucleo().wifi()))
        out.da_scaricare.push_back(stringa_di(*a, "aid"));
}

// Applies the queue in the order received and sets `welcome` if any item was one. Numbers must
// rise along the array: with `ultimo_seq` at 41, item 41 is skipped and 42 applied, and a 40
// coming after it would be skipped too.
void applica(Sessione& s, const json::array& messaggi, Esito& out, bool& welcome) {
    for (const auto& v : messaggi) {
        const auto* item = v.if_object();
        const auto* seq_v = item ? item->if_contains("seq") : nullptr;
        if (!seq_v || !seq_v->is_number()) continue;
        const auto seq = seq_v->to_number<std::uint64_t>();
        if (seq <= s.stato().ultimo_seq) continue;  // applied already
        const std::string dati = stringa_di(*item, "dati");
        const Elemento e = applica_elemento(s, dati);
        // Kept before the number advances, since once `ultimo_seq` passes this item the queue will
        // not supply it again.
        if (e.ricevuto.gruppo_ignoto) conserva(s, e.ricevuto.gruppo, dati);
        raccogli(s, e, out);
        if (e.ricevuto.tipo == messaggi::Ricevuto::Tipo::welcome) {
            welcome = true;
            // The waiting items are applied right after the Welcome and before the next queue
            // item, so older messages of the group come ahead of newer ones.
            for (const auto& dopo : riprendi(s)) raccogli(s, dopo, out);
        }
        // Moved only after the item was applied or kept: an exception before this point leaves the
        // number as it was, and the item is read again.
        s.stato().ultimo_seq = seq;
        s.salva();
    }
}

json::value risultato(const Esito& e, bool vuota) {
    json::array chat;
    for (const auto& c : e.chat) chat.emplace_back(c);
    // Counts chats, not messages: three new messages in one chat give 1.
    json::object out{{"nuovi", static_cast<std::int64_t>(e.con_nuovi.size())},
                     {"chat", std::move(chat)},
                     {"notifiche", e.notifiche},
                     {"chiamate", e.chiamate},
                     {"collegando", e.collegando},
                     {"backupDovuto", false}};
    // Reported only when the queue came back empty.
    if (vuota) out["potati"] = e.potati;
    return out;
}

}  // namespace

std::string sincronizza(Nucleo& n, const Argomenti& a) {
    // A second call during a running pass does not wait: it answers `occupato` at once.
    if (!n.inizia_sincronizzazione())
        return risposta(json::object{{"occupato", true}, {"nuovi", 0}, {"chat", json::array{}}, {"notifiche", json::array{}}});
    // Declared after the flag has been taken, so a call turned away above cannot clear the flag of
    // the running pass.
    Occupato occupato{n};
    return protetto([&]() -> json::value {
        // Out-of-range waits are brought to the nearest end: 120 becomes 50 and -5 becomes 0.
        const std::int64_t attesa = std::clamp<std::int64_t>(a.intero(0), 0, attesa_massima_s);
        // What an earlier pass left for now: its receipts, and the confirmation of the items
        // its written archive holds. Before a long wait the receipts go at once (a write of
        // their own); without one they go with this pass's items, in its single write.
        const bool lunga = attesa > 0;
        // A missing token throws here, before any request is made.
        const Inizio inizio = n.con_blocco([&](Sessione& s) {
            Inizio i{trasporto::token_richiesto(s.stato()), s.stato().ultimo_seq};
            if (lunga) invia_ricevute(s);
            return i;
        });
        json::object coda;
        try {
            auto api = n.server_api(inizio.token);
            // Skips a confirmation already made: with 42 applied and 40 confirmed it posts 42, and
            // the next pass posts nothing unless more was applied. `confermato` moves only after
            // the call returned, so a failed one is repeated.
            if (inizio.applicato > n.confermato) {
                api.chiama("/v1/coda/conferma", json::object{{"fino", inizio.applicato}});
                n.confermato = inizio.applicato;
            }
            const json::value letta = api.leggi("/v1/coda?attendi=" + std::to_string(attesa));
            if (letta.is_object()) coda = letta.get_object();
        } catch (const ErroreChiamata& e) {
            // The lock is taken again because the error's meaning depends on the state: a 401 on a
            // linked device becomes the unlinked error. Either request failing ends the pass
            // before any item is applied.
            throw n.con_blocco([&](Sessione& s) { return trasporto::durante_sincronizzazione(e, s.stato()); });
        }
        const json::array messaggi = coda.contains("messaggi") && coda.at("messaggi").is_array() ? coda.at("messaggi").get_array()
                                                                                               : json::array{};
        Esito esito;
        json::value out = n.con_blocco([&](Sessione& s) -> json::value {
            // The chats known beforehand; comparing afterwards also reports a chat that applying
            // created but no item's result named.
            std::set<std::string> prima;
            for (const auto& [id, c] : std::as_const(s.stato().chat)) prima.insert(std::string(id));
            // Goes before `applica`, so the receipts noted for this pass's items stay queued for
            // the next one.
            if (!lunga) invia_ricevute(s);
            bool welcome = false;
            applica(s, messaggi, esito, welcome);
            for (const auto& [id, c] : std::as_const(s.stato().chat))
                if (!prima.contains(std::string(id))) esito.chat.insert(std::string(id));
            try {
                controlla_dispositivi(s, stringa_di(coda, "dv"), esito.notifiche);
            } catch (const ErroreChiamata&) {
                // the list is read again when `dv` next differs
            }
            // Read as a double so that any JSON number kind works; a missing or zero `rg` means
            // false.
            const bool richieste = coda.contains("rg") && coda.at("rg").is_number() && coda.at("rg").to_number<double>() != 0;
            for (auto& nota : conversazioni::fine_passo(s, richieste)) esito.notifiche.push_back(std::move(nota));
            try {
                // On failure `collegando` keeps its 0 and the pass goes on.
                esito.collegando = collega::completa(s).restanti;
            } catch (const ErroreChiamata&) {
            }
            manutenzione::passo(s);
            // A Welcome used up one of this device's key packages: topped up when running low.
            if (welcome) {
                try {
                    pacchetti::rifornisci(s, false);
                } catch (const ErroreChiamata&) {
                    // the hourly check tries again
                }
            }
            // A pass that brought nothing writes nothing.
            esito.potati = messaggi::pota(s);
            if (esito.potati) s.salva();
            // Done last, so notices from calls, devices and groups go through the same settings as
            // those from messages.
            for (auto& nota : esito.notifiche)
                if (nota.is_object()) finisci(s, nota.get_object());
            // Emptiness is judged on what the server sent: a queue holding only items already
            // applied still counts as not empty.
            return risultato(esito, messaggi.empty());
        });
        // Downloads ahead of reading: outside the lock; a failure leaves it for the reader.
        for (const auto& aid : esito.da_scaricare) allegati::scarica_in_anticipo(n, aid, inizio.token);
        // The answer was built before the downloads, so their outcome does not change it.
        return out;
    });
}

}  // namespace sincronizzazione
