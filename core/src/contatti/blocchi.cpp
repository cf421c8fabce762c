/*
 * Blocks, unblocks, lists and reports contacts. Blocking goes to the server first and then into
 * the local set `bloccati`, after which the archive is saved and the settings are sent out. A
 * report gathers recent messages of the reported person from the local chat, sends them with the
 * reason, and can block that person in the same request through the same helper.
 */
#include "contatti/blocchi.h"

#include <boost/json.hpp>

#include "contatti/profilo.h"
#include "gruppi/chat_gruppo.h"
#include "gruppi/righe_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/testi.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace contatti {

namespace {

// The server is told first: if that call throws, the local set keeps its old state and the two do
// not drift apart. Repeating a block or an unblock leaves the set as it is.
void blocca_sul_server(Sessione& s, const std::string& contatto, bool si) {
    s.server_api().chiama("/v1/blocchi", json::object{{"id", contatto}, {"blocca", si}});
    if (si) s.stato().bloccati.insert(contatto);
    else s.stato().bloccati.erase(contatto);
}

std::string contatto_valido(const std::string& contatto) {
    if (!identita::account_valido(contatto)) throw ErroreChiamata("Contatto non valido", 400);
    return contatto;
}

}  // namespace

std::string blocca(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        trasporto::token_richiesto(s.stato());
        const std::string contatto = contatto_valido(a.stringa(0));
        const bool si = a.booleano(1);
        blocca_sul_server(s, contatto, si);
        // The contact's id doubles as the id of the direct chat. The system line is added only if
        // that chat exists, so blocking someone never written to creates none.
        if (messaggi::trova_chat(std::as_const(s.stato()), contatto))
            conversazioni::aggiungi_riga(s, contatto,
                                         conversazioni::componi(si ? "Hai bloccato {}." : "Hai sbloccato {}.",
                                                                {conversazioni::nome_mostrato(s.stato(), contatto)}));
        s.salva();
        invia_impostazioni(s);
        return json::object{{"ok", true}, {"bloccato", si}};
    });
}

std::string bloccati(Nucleo& n, const Argomenti&) {
    return n.bloccato([](Sessione& s) -> json::value {
        json::array out;
        for (const auto& b : s.stato().bloccati) out.emplace_back(b);
        return json::object{{"bloccati", std::move(out)}};
    });
}

json::value segnala(Sessione& s, const Dati& d) {
    const std::string contatto = contatto_valido(d.stringa("contatto"));
    // Without a `chat` the report concerns the direct chat, whose id is the contact's own.
    const std::string chat_id = d.stringa("chat").empty() ? contatto : d.stringa("chat");
    const json::object* chat = messaggi::trova_chat(std::as_const(s.stato()), chat_id);
    if (!chat) throw ErroreChiamata("Chat non trovata", 400);
    // A missing or non-integer `ultimi` means 5; other values are held between 0 and 20, so 50
    // becomes 20 and -3 becomes 0, which sends no messages.
    const std::int64_t ultimi = d.campo("ultimi") && d.campo("ultimi")->is_int64() ? std::clamp<std::int64_t>(d.intero("ultimi"), 0, max_prove) : 5;
    // The evidence: the reported person's latest messages, newest first.
    json::array prove;
    const auto* lista = chat->if_contains("messaggi");
    if (lista && lista->is_array())
        for (auto it = lista->get_array().rbegin(); it != lista->get_array().rend() && static_cast<std::int64_t>(prove.size()) < ultimi; ++it) {
            const auto* m = it->if_object();
            // Skipped rows do not count towards `ultimi`: in a group the walk goes on past other
            // people's messages until enough from the reported person are found or the list ends.
            if (!m || messaggi::vero_di(*m, "mio") || stringa_di(*m, "da") != contatto || stringa_di(*m, "tipo") == "sistema") continue;
            prove.push_back(json::object{{"ts", messaggi::intero_di(*m, "ts")}, {"testo", messaggi::anteprima(*m)}});
        }
    auto api = s.server_api();
    // The count is taken now because `prove` is moved into the request below and can no longer be
    // asked for its size.
    const std::size_t quanti = prove.size();
    api.chiama("/v1/segnala", json::object{{"contatto", contatto},
                                           {"motivo", testo::primi_caratteri(d.stringa("motivo"), max_motivo)},
                                           {"messaggi", std::move(prove)}});
    // Blocking comes after the report has gone through; a report that throws blocks nobody.
    if (d.booleano("blocca")) {
        blocca_sul_server(s, contatto, true);
        s.salva();
        invia_impostazioni(s);
    }
    return json::object{{"ok", true}, {"messaggi", static_cast<std::int64_t>(quanti)}};
}

}  // namespace contatti
