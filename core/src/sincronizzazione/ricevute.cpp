/*
 * Queues delivery receipts by chat in the session state and posts one payload per chat.
 * `annota_ricevuta` only changes the state and leaves saving to its caller; `invia_ricevute`
 * empties the queue, keeps what got no answer and saves.
 */
#include "sincronizzazione/ricevute.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/regole_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_in_sospeso.h"

namespace sincronizzazione {
namespace {

// The authors of those messages, when the chat's group is large.
std::vector<std::string> autori_se_grande(Sessione& s, const std::string& chat_id, const json::array& ids) {
    const json::object* chat = messaggi::trova_chat(s.stato(), chat_id);
    auto gruppo = chat ? messaggi::gruppo_della_chat(s, *chat) : std::nullopt;
    // The limit itself counts as small: 32 members give an empty list, 33 give the authors.
    if (!gruppo || conversazioni::ordine_membri(*chat, *gruppo).size() <= gruppo_grande) return {};
    std::vector<std::string> autori;
    for (const auto& id : ids) {
        const auto i = id.is_string() ? messaggi::indice_messaggio(*chat, id.get_string()) : -1;
        // An id that is no longer in the chat is skipped, as its author cannot be read.
        if (i < 0) continue;
        const std::string da = stringa_di(chat->at("messaggi").as_array()[static_cast<std::size_t>(i)].as_object(), "da");
        // Each author is listed once: three messages from two people give two entries.
        if (!da.empty() && std::find(autori.begin(), autori.end(), da) == autori.end()) autori.push_back(da);
    }
    return autori;
}

}  // namespace

void annota_ricevuta(Sessione& s, const std::string& chat, const std::string& id) {
    auto& voce = s.stato().ricevute_in_uscita[chat];
    // The first note for a chat finds the null that `operator[]` has just inserted and turns it
    // into an array.
    if (!voce.is_array()) voce = json::array{};
    voce.get_array().emplace_back(id);
}

void invia_ricevute(Sessione& s) {
    auto& uscita = s.stato().ricevute_in_uscita;
    if (uscita.empty()) return;
    // Entries to keep are gathered apart, so the queue being iterated is not changed inside the
    // loop.
    json::object resto;
    for (const auto& [chat, ids] : uscita) {
        if (!ids.is_array() || ids.get_array().empty()) continue;
        try {
            auto solo = autori_se_grande(s, std::string(chat), ids.get_array());
            messaggi::invia_payload(s, std::string(chat), json::object{{"t", "ricevuta"}, {"stato", 2}, {"ids", ids}},
                                    std::move(solo));
        } catch (const ErroreChiamata& e) {
            // A refusal (the chat is gone, nobody else is left) drops it; no answer keeps it.
            if (gruppi_mls::esito_ignoto(e)) resto[chat] = ids;
        }
    }
    uscita = std::move(resto);
    s.salva();
}

}  // namespace sincronizzazione
