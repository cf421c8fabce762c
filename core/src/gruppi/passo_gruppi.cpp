#include "gruppi/passo_gruppi.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/chat_gruppo.h"
#include "gruppi/gruppi.h"
#include "gruppi/inviti.h"
#include "gruppi/righe_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"

namespace conversazioni {
namespace {

std::vector<std::string> tranne(const std::vector<MembroGruppo>& ordine, const std::vector<std::string>& esclusi) {
    std::vector<std::string> out;
    for (const auto& m : ordine)
        if (std::find(esclusi.begin(), esclusi.end(), m.account) == esclusi.end()) out.push_back(m.account);
    return out;
}

// Members who left and are still in the group: the first member in order among the
// others removes them all in one commit.
void togli_usciti(Sessione& s, ChatGruppo& g) {
    auto uscenti = stringhe(g.chat(s).if_contains("uscenti"));
    std::erase_if(uscenti, [&](const std::string& a) { return !membro(g.ordine, a); });
    g.chat(s)["uscenti"] = come_array(uscenti);
    if (uscenti.empty() || !tocca_a(g.ordine, tranne(g.ordine, uscenti), g.gruppo.indice())) return;
    togli_account(s, g, uscenti);
}

// What a commit did against the rules, while it still stands: undone by the first admin.
void annulla(Sessione& s, ChatGruppo& g) {
    json::object& chat = g.chat(s);
    const auto* voce = chat.if_contains("da_annullare");
    if (!voce || !voce->is_object()) return;
    auto togli = stringhe(voce->get_object().if_contains("togli"));
    auto riaggiungi = stringhe(voce->get_object().if_contains("riaggiungi"));
    std::erase_if(togli, [&](const std::string& a) { return !membro(g.ordine, a); });
    std::erase_if(riaggiungi, [&](const std::string& a) { return membro(g.ordine, a) || a == g.io; });
    if (togli.empty() && riaggiungi.empty()) {
        chat.erase("da_annullare");
        return;
    }
    chat["da_annullare"] = json::object{{"togli", come_array(togli)}, {"riaggiungi", come_array(riaggiungi)}};
    if (!tocca_a(g.ordine, amministratori(chat, g.ordine), g.gruppo.indice())) return;
    if (!togli.empty()) togli_account(s, g, togli);
    if (!riaggiungi.empty()) aggiungi(s, g, riaggiungi, {}, nullptr, true);
}

// Members who restored a backup and asked to come back: their old leaves go in the same
// commit that adds their new devices.
void riaggiungi_rientrati(Sessione& s, ChatGruppo& g) {
    for (const auto& chi : stringhe(g.chat(s).if_contains("rientri"))) {
        const MembroGruppo* m = membro(g.ordine, chi);
        if (!tocca_a(g.ordine, tranne(g.ordine, {chi}), g.gruppo.indice())) continue;
        const auto vecchie = m ? m->foglie : std::vector<mls::LeafIndex>{};
        aggiungi(s, g, {chi}, vecchie, righe::rientrato, true);
        segna(g.chat(s), "rientri", chi, true);
        s.salva();
    }
}

}  // namespace

json::array fine_passo(Sessione& s, bool richieste) {
    // Only groups with something noted are opened: loading a large group is not free.
    std::vector<std::string> gruppi;
    for (const auto& [id, c] : std::as_const(s.stato().chat)) {
        const auto* chat = c.if_object();
        if (chat && e_gruppo(*chat) &&
            (!stringhe(chat->if_contains("uscenti")).empty() || chat->contains("da_annullare") ||
             !stringhe(chat->if_contains("rientri")).empty()))
            gruppi.emplace_back(id);
    }
    for (const auto& id : gruppi) {
        for (auto passo : {togli_usciti, annulla, riaggiungi_rientrati}) {
            try {
                auto g = apri_chat_gruppo(s, id, messaggi::chat_non_trovata, true);
                passo(s, g);
            } catch (const ErroreChiamata&) {
                // a conflict means another member was faster; the rest waits for the next pass
            }
        }
    }
    if (!gruppi.empty()) s.salva();
    if (!richieste) return {};
    try {
        return elabora_richieste(s);
    } catch (const ErroreChiamata&) {
        return {};
    }
}

}  // namespace conversazioni
