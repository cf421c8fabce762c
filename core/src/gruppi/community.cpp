#include "gruppi/community.h"

#include <boost/json.hpp>

#include "gruppi/gruppi.h"
#include "gruppi/impostazioni_gruppo.h"
#include "gruppi/inviti.h"
#include "gruppi/righe_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/elenco_chat.h"
#include "messaggi/gestione_chat.h"
#include "nucleo/nucleo.h"

namespace conversazioni {
namespace {

constexpr const char* community_non_creata = "community non creata";
constexpr const char* community_non_trovata = "community non trovata";
constexpr const char* gruppo_non_trovato = "Gruppo non trovato";
constexpr const char* nome_canale_mancante = "Dai un nome al canale";

// The new group's settings as its creator sets them, sent to whoever is in it.
void imposta_nuovo(Sessione& s, const std::string& id, json::object impostazioni) {
    auto g = apri_chat_gruppo(s, id, messaggi::chat_non_trovata, true);
    json::object nuovo = copia_impostazioni(g.chat(s));
    for (auto& [k, v] : impostazioni) nuovo[k] = std::move(v);
    diffondi_info(s, g, nuovo);
}

// A group of the user that it administers, for a community; nullopt otherwise.
std::optional<ChatGruppo> gruppo_amministrato(Sessione& s, const std::string& id) {
    const auto* chat = messaggi::trova_chat(s.stato(), id);
    if (!chat || !e_gruppo(*chat)) return std::nullopt;
    try {
        auto g = apri_chat_gruppo(s, id, messaggi::chat_non_trovata, true);
        if (g.admin(s)) return g;
    } catch (const ErroreChiamata&) {
    }
    return std::nullopt;
}

void collega(Sessione& s, const std::string& community_id, const std::string& gruppo_id) {
    auto community = gruppo_amministrato(s, community_id);
    if (!community || stringa_di(community->chat(s), "community") != community->gid)
        throw ErroreChiamata(community_non_trovata, 404);
    auto gruppo = gruppo_amministrato(s, gruppo_id);
    if (!gruppo || gruppo_id == community_id) throw ErroreChiamata(gruppo_non_trovato, 404);
    json::object nuovo = copia_impostazioni(gruppo->chat(s));
    nuovo["community"] = community->gid;
    diffondi_info(s, *gruppo, nuovo);
}

}  // namespace

json::value community_crea(Sessione& s, const Dati& d) {
    const std::string nome = nome_gruppo(d.stringa("nome"), nome_gruppo_mancante);
    const std::string io = s.stato().id.value_or("");
    const auto* membri_dati = d.campo("membri");
    const auto persone = persone_da(membri_dati ? json::serialize(*membri_dati) : "[]", io);
    // A group the user cannot link is refused before anything is made: failing after the
    // community exists would invite a second one.
    const auto gruppi = stringhe(d.campo("gruppi"));
    for (const auto& gruppo : gruppi)
        if (!gruppo_amministrato(s, gruppo)) throw ErroreChiamata(gruppo_non_trovato, 404);
    GruppoCreato creato;
    try {
        creato = crea(s, nome, persone, righe::community_creata);
    } catch (const ErroreChiamata& e) {
        throw ErroreChiamata(community_non_creata, e.stato(), e.extra());
    }
    const std::string gid = creato.id.substr(2);
    // Only admins write in the announcement group; it names itself as the community.
    const auto* membri = &messaggi::trova_chat(s.stato(), creato.id)->at("ingressi").as_object();
    const bool con_altri = membri->size() > 1;
    json::object impostazioni{{"community", gid}, {"solo_admin_scrivono", true}, {"admin", json::array{io}},
                              {"descrizione", descrizione_pulita(d.stringa("descrizione"))}};
    if (con_altri) {
        imposta_nuovo(s, creato.id, std::move(impostazioni));
    } else {
        json::object& chat = *messaggi::trova_chat(s.stato(), creato.id);
        for (auto& [k, v] : impostazioni) chat[k] = std::move(v);
        chat["info_v"] = 1;
        chat["info_da"] = io;
    }
    // The community exists from here on: a group whose linking fails is reported, not thrown.
    json::array non_collegati;
    for (const auto& gruppo : gruppi) {
        try {
            collega(s, creato.id, gruppo);
        } catch (const ErroreChiamata&) {
            non_collegati.emplace_back(gruppo);
        }
    }
    s.salva();
    json::object out = messaggi::voce_chat(s, creato.id, *messaggi::trova_chat(s.stato(), creato.id));
    out["nonCollegati"] = std::move(non_collegati);
    return out;
}

json::value community_aggiungi(Sessione& s, const Dati& d) {
    collega(s, d.stringa("community"), d.stringa("gruppo"));
    return json::object{{"ok", true}};
}

json::value canale_crea(Sessione& s, const Dati& d) {
    const std::string nome = nome_gruppo(d.stringa("nome"), nome_canale_mancante);
    const std::string io = s.stato().id.value_or("");
    auto creato = crea(s, nome, {}, righe::canale_creato);
    json::object& chat = *messaggi::trova_chat(s.stato(), creato.id);
    // Nobody else is in it yet: the settings are the record's until the first subscriber.
    chat["canale"] = true;
    chat["solo_admin_scrivono"] = true;
    chat["admin"] = json::array{io};
    chat["descrizione"] = descrizione_pulita(d.stringa("descrizione"));
    chat["info_v"] = 1;
    chat["info_da"] = io;
    s.salva();
    auto g = apri_chat_gruppo(s, creato.id, messaggi::chat_non_trovata, true);
    const std::string link = nuovo_invito(s, g);
    json::object out = messaggi::voce_chat(s, creato.id, *messaggi::trova_chat(s.stato(), creato.id));
    out["link"] = link;
    return out;
}

}  // namespace conversazioni
