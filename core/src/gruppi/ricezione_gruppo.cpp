/*
 * Applies what arrives from the queue to the stored chats. ricevi reads an item and hands it on by
 * kind: a Welcome opens or revives a chat, a commit updates the membership records, and an
 * application message may change settings or announce a departure or return. Commits already stand
 * when they get here, so breaches are not refused but noted in `da_annullare`; like `uscenti` and
 * `rientri`, these notes are acted on later by fine_passo. chiedi_rientro is the sending side of a
 * return, answered by applica_rientro on the other members' devices.
 */
#include "gruppi/ricezione_gruppo.h"

#include <algorithm>
#include <boost/json.hpp>
#include <set>

#include "contatti/profilo.h"
#include "gruppi/chat_gruppo.h"
#include "gruppi/foto_gruppo.h"
#include "gruppi/gruppi.h"
#include "gruppi/impostazioni_gruppo.h"
#include "gruppi/righe_gruppo.h"
#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/testi.h"
#include "mls/memoria.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/identita_mls.h"
#include "sicurezza/chiavi.h"
#include "vari/testo.h"

namespace conversazioni {
namespace {

using messaggi::intero_di;
// 366 days, or 31,622,400 seconds; applica_payload ignores longer timers and negative ones.
constexpr std::int64_t max_timer_s = 366LL * 86400;

// Several devices of one member collapse into one entry, and leaves with unreadable credentials
// are skipped.
std::set<std::string> account_di(const std::vector<mls::Membro>& membri) {
    std::set<std::string> out;
    for (const auto& m : membri)
        if (auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma)) out.insert(letto->account);
    return out;
}

// The chat's group ids with `gid` first, and `gid` no longer among those left.
void metti_in_testa(json::object& chat, const std::string& gid) {
    // Rebuilt instead of prepended, so `gid` appears once even if it was already listed; the other
    // ids keep their relative order.
    json::array gruppi{gid};
    for (const auto& g : stringhe(chat.if_contains("gruppi")))
        if (g != gid) gruppi.emplace_back(g);
    chat["gruppi"] = std::move(gruppi);
    segna(chat, "gruppi_lasciati", gid, true);
}

json::object nuova_chat(const std::string& id, const char* tipo, const std::string& nome, const std::string& gid) {
    return json::object{{"id", id},         {"tipo", tipo},      {"nome", nome},
                        {"gruppi", json::array{gid}}, {"messaggi", json::array{}}, {"non_letti", 0}, {"timer", 0}};
}

// Handles a member's request to be added back to the listed groups. It only marks the sender in
// each chat's `rientri`; the commit that swaps the old leaves for new ones is made by one device
// in fine_passo. The caller saves.
void applica_rientro(Sessione& s, const std::string& mittente, const json::object& payload) {
    const auto* gruppi = payload.if_contains("gruppi");
    if (!gruppi || !gruppi->is_array()) return;
    const std::int64_t ts = intero_di(payload, "ts");
    std::size_t visti = 0;
    for (const auto& gid : stringhe(gruppi)) {
        // Counted before the id is checked, so malformed ids use up the limit too.
        if (++visti > max_gruppi_rientro) break;
        if (!testo::esadecimale(gid, 34)) continue;
        json::object* chat = messaggi::chat_del_gruppo(s, gid);
        if (!chat || !e_gruppo(*chat)) continue;
        // Only a member who was not put out by an admin comes back this way.
        const auto* ingressi = chat->if_contains("ingressi");
        const bool era_membro = ingressi && ingressi->is_object() && ingressi->get_object().contains(mittente);
        if (!era_membro || segnato(*chat, "rimossi", mittente)) continue;
        auto& visto = s.stato().rientri_visti[mittente + "/" + gid];
        // Kept per sender and group: a repeated or older request does not set the mark again after
        // the member has been added back.
        if (ts <= visto) continue;
        visto = ts;
        segna(*chat, "rientri", mittente);
    }
}

}  // namespace

std::string dopo_welcome(Sessione& s, const mls::Gruppo& gruppo) {
    const std::string gid = cripto::to_hex(gruppo.group_id());
    const std::string io = s.stato().id.value_or("");
    auto& st = s.stato();
    const auto membri = gruppo.membri();
    std::string aggiunto_da;
    std::vector<std::pair<std::string, cripto::Bytes>> controlla_dopo;  // once the chat exists
    for (const auto& m : membri)
        if (auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma)) {
            // Whoever signed the Welcome is recorded as the one who added this device; a newly
            // arrived device takes the group's settings from that account.
            if (m.indice == gruppo.firmatario_welcome()) aggiunto_da = letto->account;
            controlla_dopo.emplace_back(letto->account, std::move(letto->chiave_account));
        }

    std::string id;
    if (gid.starts_with("44")) {  // 'D'
        std::string altro;
        // In a direct group this is the account that is not ours; it stays empty when only our own
        // devices are in it.
        for (const auto& a : account_di(membri))
            if (a != io) altro = a;
        if (altro.empty() || st.bloccati.contains(altro)) {
            // A direct group with nobody else in it, or with a blocked account, is deleted at
            // once, and the empty id tells the caller that no chat exists.
            mls::cancella_gruppo(s.mls(), gruppo.group_id());
            s.salva();
            return "";
        }
        // A direct chat has the other account as its id, so a new group with the same person joins
        // the existing chat and its messages.
        id = altro;
        if (auto* esistente = messaggi::trova_chat(st, id)) {
            metti_in_testa(*esistente, gid);
        } else {
            json::object chat = nuova_chat(id, "diretta", nome_mostrato(st, altro), gid);
            chat["contatto"] = altro;
            st.chat[id] = std::move(chat);
        }
    } else {
        id = id_chat_gruppo(gid);
        json::object* chat = messaggi::trova_chat(st, id);
        // Must be read before metti_in_testa, which clears this very mark; afterwards a return
        // would look like a group never left.
        const bool rientra = chat && segnato(*chat, "gruppi_lasciati", gid);
        if (!chat) {
            st.chat[id] = nuova_chat(id, "gruppo", "", gid);
            chat = messaggi::trova_chat(st, id);
        }
        metti_in_testa(*chat, gid);
        if (rientra || !chat->contains("ingressi")) {
            // What the group was like when this device was last in it may be stale: the
            // order and settings come again from whoever added it.
            json::object ingressi;
            for (const auto& a : account_di(membri)) ingressi[a] = 0;
            // Entry epochs of the others are not known yet, so they get 0 and this account the
            // current epoch. Joining at epoch 7 puts it behind them all, so it does not take
            // itself for the oldest member.
            ingressi[io] = static_cast<std::int64_t>(gruppo.epoca());
            (*chat)["ingressi"] = std::move(ingressi);
            (*chat)["info_v"] = 0;
            (*chat)["aggiunto_da"] = aggiunto_da;
            (*chat)["nuovo_arrivato"] = true;
        }
    }
    st.gruppo_chat[gid] = id;
    s.salva();
    // Runs after the chat has been stored and saved, from the keys collected at the start.
    for (const auto& [account, chiave] : controlla_dopo) sicurezza::controlla_chiave(s, account, chiave);
    if (!gid.starts_with("44")) {
        const auto tutti = account_di(membri);
        contatti::invia_profilo_gruppo(s, id, {tutti.begin(), tutti.end()});
    }
    return id;
}

// Brings the records in line with a commit that has already taken effect. Rights are judged by the
// membership and entry epochs from before it, so they are computed before `ingressi` is touched.
void dopo_commit(Sessione& s, const messaggi::Ricevuto& r) {
    json::object* chat = messaggi::chat_del_gruppo(s, r.gruppo);
    if (!chat) return;
    const std::string chat_id = stringa_di(*chat, "id");
    // This device was put out, so the chat is left and there is nothing more to record.
    if (r.rimosso) {
        lascia(s, chat_id, false);
        return;
    }
    if (!e_gruppo(*chat)) return;
    const auto ordine_prima = ordine_membri(*chat, r.membri_prima);
    const auto prima = account_di(r.membri_prima);
    const auto venuti = account_di(r.aggiunti);
    std::set<std::string> dopo = prima;
    for (const auto& a : venuti) dopo.insert(a);
    // Accounts with no leaf left after the commit.
    std::vector<std::string> andati;
    for (const auto& a : account_di(r.tolti)) {
        // An account is gone only if none of its earlier leaves survives. With leaves 2 and 5 and
        // only 2 removed, leaf 5 remains and the member stays; an account added again in the same
        // commit is not gone either.
        const bool resta = std::any_of(r.membri_prima.begin(), r.membri_prima.end(), [&](const mls::Membro& m) {
            auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma);
            return letto && letto->account == a &&
                   std::none_of(r.tolti.begin(), r.tolti.end(), [&](const mls::Membro& t) { return t.indice == m.indice; });
        });
        if (!resta && !venuti.contains(a)) andati.push_back(a);
    }
    const std::string& da = r.mittente;
    const bool puo_aggiungere = ha_diritto(*chat, ordine_prima, da, Diritto::aggiungere);
    const bool puo_togliere = ha_diritto(*chat, ordine_prima, da, Diritto::togliere);

    json::array togli, riaggiungi;
    if (!(*chat)["ingressi"].is_object()) (*chat)["ingressi"] = json::object{};
    for (const auto& a : venuti) {
        // Removed and added in one commit means a member coming back with new devices.
        const bool rientro = prima.contains(a) && account_di(r.tolti).contains(a);
        if (prima.contains(a) && !rientro) continue;  // a new device of a member
        // Without the right to add, a sender may still bring in its own account or a returning
        // member whom no admin has put out.
        const bool lecito = puo_aggiungere || a == da || (rientro && !segnato(*chat, "rimossi", a));
        if (!lecito) togli.emplace_back(a);
        // A returning member keeps its old epoch and with it its place in the order; a newcomer
        // gets the epoch of this commit.
        if (!rientro) (*chat)["ingressi"].get_object()[a] = static_cast<std::int64_t>(r.epoca);
        segna(*chat, "usciti", a, true);
        segna(*chat, "rientri", a, true);
        if (a != s.stato().id)
            aggiungi_riga(s, chat_id, componi(rientro ? righe::rientrato : righe::entrato, {nome_mostrato(s.stato(), a)}));
        // Fetched again because adding a line to the chat may move what the old pointer referred
        // to.
        chat = messaggi::chat_del_gruppo(s, r.gruppo);
    }
    for (const auto& a : andati) {
        const bool uscito = segnato(*chat, "usciti", a);
        // A removal needs no right when the member had announced leaving or is the sender itself.
        // Otherwise the account is noted to be added back.
        if (!uscito && !puo_togliere && a != da) riaggiungi.emplace_back(a);
        segna(*chat, "uscenti", a, true);
        // A member who announced leaving already got a line when that message arrived, so none is
        // added here. The `rimossi` mark is set only for rightful removals and later blocks a
        // return through applica_rientro.
        if (!uscito) {
            if (puo_togliere) segna(*chat, "rimossi", a);
            aggiungi_riga(s, chat_id, componi(righe::non_fa_piu_parte, {nome_mostrato(s.stato(), a)}));
        }
        chat = messaggi::chat_del_gruppo(s, r.gruppo);
    }
    if (!togli.empty() || !riaggiungi.empty()) {
        // Added to what earlier commits left there, not put in its place. The pass drops accounts
        // whose state has already been put right.
        auto& annullare = (*chat)["da_annullare"];
        if (!annullare.is_object()) annullare = json::object{{"togli", json::array{}}, {"riaggiungi", json::array{}}};
        for (auto& a : togli) annullare.get_object()["togli"].get_array().push_back(a);
        for (auto& a : riaggiungi) annullare.get_object()["riaggiungi"].get_array().push_back(a);
    }
    s.salva();
}

// False means only that the type is not one handled here. True also covers messages dropped
// because the chat is unknown, the group cannot be opened, the rules refuse them or a value is out
// of range.
bool applica_payload(Sessione& s, const messaggi::Ricevuto& r) {
    const std::string t = stringa_di(r.payload, "t");
    static const std::set<std::string> tipi{"nome_chat", "timer", "foto_gruppo", "gruppo_info", "esco", "rientro", "ripristino"};
    if (!tipi.contains(t)) return false;
    const json::object* trovata = messaggi::chat_del_gruppo(s, r.gruppo);
    if (!trovata) return true;
    const std::string chat_id = stringa_di(*trovata, "id");
    const bool gruppo = e_gruppo(*trovata);
    std::optional<ChatGruppo> aperta;
    try {
        aperta = apri_chat_gruppo(s, chat_id, messaggi::chat_non_trovata, false);
    } catch (const ErroreChiamata&) {
        return true;
    }
    const ChatGruppo& g = *aperta;
    // The repeat for newcomers is a newcomer's to take from whoever added it; for the
    // others it follows the rules and, changing nothing, says nothing.
    const bool ripetuto = messaggi::vero_di(r.payload, "ripetuto");
    const bool esordio = ripetuto && e_esordio(g.chat(s), r.mittente);
    if (!esordio && rifiuto_payload(g.chat(s), g.ordine, r.mittente, r.payload)) return true;
    // No line for the account's own changes, nor for repeats of settings the others already have.
    const bool riga = r.mittente != g.io && !ripetuto;
    const std::string chi = nome_mostrato(s.stato(), r.mittente);
    if (t == "nome_chat" && gruppo) {
        const std::string nome =
            testo::pulito(stringa_di(r.payload, "nome"), max_nome_gruppo);
        if (nome.empty()) return true;
        g.chat(s)["nome"] = nome;
        if (riga) aggiungi_riga(s, chat_id, componi(righe::nome_cambiato, {chi, nome}));
    } else if (t == "timer") {
        const std::int64_t secondi = intero_di(r.payload, "secondi");
        if (secondi < 0 || secondi > max_timer_s) return true;
        g.chat(s)["timer"] = secondi;
        if (riga) aggiungi_riga(s, chat_id, messaggi::riga_timer(chi, secondi));
    } else if (t == "foto_gruppo" && gruppo) {
        applica_foto_gruppo(s, chat_id, chi, r.payload);
    } else if (t == "gruppo_info" && gruppo) {
        applica_info(s, chat_id, g, r.mittente, r.payload);
    } else if (t == "esco" && gruppo) {
        // Our own departure, sent from one of the account's devices, makes this one leave too.
        if (r.mittente == g.io) {
            lascia(s, chat_id, true);
        } else if (membro(g.ordine, r.mittente)) {
            // Two marks with different lives: `uscenti` lists those whose leaves must still be
            // removed, and is cleared by the commit that does so; `usciti` remembers that they
            // went by choice and lasts until they are added again.
            segna(g.chat(s), "uscenti", r.mittente);
            segna(g.chat(s), "usciti", r.mittente);
            aggiungi_riga(s, chat_id, componi(righe::uscito, {chi}));
        }
    } else if (t == "rientro" && !gruppo && r.mittente != g.io) {
        // Taken from a one-to-one chat only: the sender is no longer able to use the group it asks
        // about.
        applica_rientro(s, r.mittente, r.payload);
    } else if (t == "ripristino" && !gruppo && r.mittente != g.io) {
        // The contact has set up a new direct group after restoring; it becomes the first of the
        // chat's groups.
        metti_in_testa(g.chat(s), r.gruppo);
        aggiungi_riga(s, chat_id, componi(righe::contatto_ripristinato, {chi}));
    }
    // The last repeated message ends the newcomer's special treatment; from then on repeats are
    // judged by the ordinary rules.
    if (esordio && messaggi::vero_di(r.payload, "ultimo")) g.chat(s).erase("nuovo_arrivato");
    s.salva();
    return true;
}

messaggi::Ricevuto ricevi(Sessione& s, std::string_view dati_base64) {
    // Outside the try, so an error while reading the item reaches the caller, unlike one while
    // applying it.
    auto r = messaggi::leggi_elemento(s, dati_base64);
    // One item that cannot be applied never stops the others.
    try {
        switch (r.tipo) {
            case messaggi::Ricevuto::Tipo::welcome:
                // nullopt: a Welcome for another device; a throw: one for a group held already
                if (auto gruppo = gruppi_mls::entra(s, *r.welcome)) {
                    dopo_welcome(s, *gruppo);
                    r.gruppo = cripto::to_hex(gruppo->group_id());  // the chat it opened or joined
                }
                break;
            case messaggi::Ricevuto::Tipo::commit: dopo_commit(s, r); break;
            case messaggi::Ricevuto::Tipo::applicazione: applica_payload(s, r); break;
            case messaggi::Ricevuto::Tipo::scartato: break;
        }
    } catch (const std::exception&) {
    }
    // Returned even when applying failed; changes made before the exception are not rolled back.
    return r;
}

void chiedi_rientro(Sessione& s, const std::vector<std::string>& gruppi_hex) {
    const std::string io = s.stato().id.value_or("");
    // Whom to ask about which group: every other member the record knows of.
    std::map<std::string, std::vector<std::string>> per_contatto;
    for (const auto& gid : gruppi_hex) {
        const json::object* chat = messaggi::chat_del_gruppo(s, gid);
        const auto* ingressi = chat ? chat->if_contains("ingressi") : nullptr;
        if (!ingressi || !ingressi->is_object()) continue;
        // Only members with a direct chat can be asked, and that chat is found by account because
        // the account is its id.
        for (const auto& [account, epoca] : ingressi->get_object())
            if (account != io && messaggi::trova_chat(s.stato(), account)) per_contatto[account].push_back(gid);
    }
    std::set<std::string> chiesti;
    // Each contact gets one message listing all the groups shared with it, and a failure with one
    // does not keep the others from being asked.
    for (const auto& [contatto, gruppi] : per_contatto) {
        try {
            messaggi::invia_payload(s, contatto, json::object{{"t", "rientro"}, {"gruppi", come_array(gruppi)}});
            chiesti.insert(gruppi.begin(), gruppi.end());
        } catch (const ErroreChiamata&) {
            // that member cannot be asked now
        }
    }
    // One successful send is enough for a group to count as asked. If A is known in X and Y, B
    // only in Y, and sending to A fails, Y shows the request as made and X as impossible.
    for (const auto& gid : gruppi_hex)
        if (const json::object* chat = messaggi::chat_del_gruppo(s, gid))
            aggiungi_riga(s, stringa_di(*chat, "id"), chiesti.contains(gid) ? righe::rientro_chiesto : righe::rientro_impossibile);
    s.salva();
}

}  // namespace conversazioni
