/*
 * Builds the MLS groups behind chats and changes who is in them, keeping the stored chat record in
 * step. The commands at the end run inside `bloccato`, open the chat with its ordered members,
 * check rights and input, and hand over to the shared steps above them. Adding people goes from
 * account ids to key packages, to one commit, to join epochs in the record, and last to a repeat
 * of the settings. People whose privacy rule refuses are set aside on the way and invited
 * privately afterwards. `g.ordine` is a snapshot, so it has to be computed again after a commit.
 */
#include "gruppi/gruppi.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/impostazioni_gruppo.h"
#include "gruppi/inviti.h"
#include "gruppi/righe_gruppo.h"
#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/elenco_chat.h"
#include "messaggi/gestione_chat.h"
#include "mls/memoria.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_in_sospeso.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/identita_mls.h"
#include "profilo_mls/pacchetti.h"
#include "vari/testo.h"

namespace conversazioni {
namespace {

using messaggi::intero_di;

constexpr const char* nessuno_scelto = "Scegli almeno una persona";
constexpr const char* solo_admin_aggiungono =
    "Solo gli amministratori possono aggiungere persone: chiedi a loro o usa il link d'invito.";
constexpr const char* gia_tutti = "Sono già tutti nel gruppo";
constexpr const char* solo_admin_tolgono = "Solo gli amministratori possono togliere persone dal gruppo.";

// Both the status and the flag in the error's extra data are needed: a 403 without the flag is an
// ordinary failure and has to reach the caller.
bool rifiuto_privacy(const ErroreChiamata& e) {
    return e.stato() == 403 && e.extra().is_object() && messaggi::vero_di(e.extra().get_object(), "privacyGruppi");
}

std::string nomi_uniti(const archivio::StatoNucleo& stato, const std::vector<std::string>& account) {
    std::string out;
    for (const auto& a : account) out += (out.empty() ? "" : ", ") + nome_mostrato(stato, a);
    return out;
}

// `aggiunti` is not put in the answer: it names just the people who did not come in directly.
json::object con_esito(json::object o, const EsitoAggiunta& esito) {
    o["invitati"] = come_array(esito.invitati);
    o["non_aggiunti"] = come_array(esito.non_aggiunti);
    return o;
}

}  // namespace

// Unreadable text, a value that is not an array and an array over the limit end like an empty
// choice, with a 400. The limit counts the raw entries, before duplicates go. With `io` "a", the
// text ["a","b","b"] gives just "b".
std::vector<std::string> persone_da(const std::string& testo_json, const std::string& io) {
    std::vector<std::string> out;
    boost::system::error_code ec;
    const json::value v = json::parse(testo_json, ec);
    if (!ec && v.is_array() && v.get_array().size() <= max_membri_richiesta)
        for (auto& p : stringhe(&v))
            if (p != io && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    if (out.empty()) throw ErroreChiamata(nessuno_scelto, 400);
    return out;
}

// The test comes after the cleaning, so a name that cleaning empties is refused like a missing
// one.
std::string nome_gruppo(const std::string& nome, const char* vuoto) {
    std::string pulito = testo::pulito(nome, max_nome_gruppo);
    if (pulito.empty()) throw ErroreChiamata(vuoto, 400);
    return pulito;
}

// One account can bring several packages, so `pacchetti` and `account` do not run in parallel. An
// account is listed after its packages were fetched, so a failed fetch leaves nothing of it in
// either list.
Pacchetti raccogli_pacchetti(Sessione& s, const std::vector<std::string>& persone, bool per_gruppo) {
    Pacchetti out;
    for (const auto& p : persone) {
        try {
            for (auto& kp : pacchetti::di_account(s, p, per_gruppo)) out.pacchetti.push_back(std::move(kp.kp));
            out.account.push_back(p);
        } catch (const ErroreChiamata& e) {
            // A privacy refusal costs one person; another failure ends the whole operation, before
            // the callers here have committed or created anything.
            if (!rifiuto_privacy(e)) throw;
            out.rifiutati.push_back(p);
        }
    }
    return out;
}

// With founder "a" and "b", "c" added, `ingressi` is {a: 0, b: 1, c: 1}. The `id` comes from the
// same function that `crea` uses for the map key, so record and key agree.
json::object nuovo_record_gruppo(const std::string& gid, const std::string& nome, const std::string& io,
                                 const std::vector<std::string>& aggiunti) {
    // The founder comes first in the group's order; the first commit brings the others in.
    json::object ingressi{{io, 0}};
    for (const auto& a : aggiunti) ingressi[a] = 1;
    return json::object{{"id", id_chat_gruppo(gid)}, {"tipo", "gruppo"},  {"nome", nome},
                        {"gruppi", json::array{gid}}, {"messaggi", json::array{}}, {"non_letti", 0},
                        {"timer", 0},                 {"creatore", io},          {"ingressi", std::move(ingressi)}};
}

void ripeti_per_nuovi(Sessione& s, const ChatGruppo& g) {
    const json::object& chat = g.chat(s);
    std::vector<json::object> ripetuti{json::object{{"t", "nome_chat"}, {"nome", stringa_di(chat, "nome")}},
                                       json::object{{"t", "timer"}, {"secondi", intero_di(chat, "timer")}}};
    // Version 0 means the settings were never sent, and `applica_info` drops such a payload. The
    // current version goes out as it is, not raised, because a repeat changes nothing.
    if (intero_di(chat, "info_v") > 0) ripetuti.push_back(payload_info(chat, intero_di(chat, "info_v")));
    // Set after the optional third payload is in place: earlier, the mark would land on the timer
    // even when the settings follow it.
    ripetuti.back()["ultimo"] = true;
    for (auto& p : ripetuti) {
        p["ripetuto"] = true;
        // Each send has its own catch, so a failed name does not hold back the timer or the
        // settings.
        try {
            messaggi::invia_payload(s, g.id, std::move(p));
        } catch (const ErroreChiamata&) {
            // they have it with the next change
        }
    }
}

// When no account is left after the refusals, no commit is made, so the leaves in `togli` stay as
// well and just the invitations go out.
EsitoAggiunta aggiungi(Sessione& s, ChatGruppo& g, const std::vector<std::string>& persone,
                       const std::vector<mls::LeafIndex>& togli, const char* riga, bool chiesto) {
    EsitoAggiunta esito;
    // Whoever asked to come in (a link, a restored backup) is past the privacy rule.
    auto raccolti = raccogli_pacchetti(s, persone, !chiesto);
    if (!raccolti.account.empty()) {
        // Read before the commit, while the group holds the existing members; the newcomers are
        // passed apart, as the last argument.
        const auto destinatari = gruppi_mls::account_dei_membri(g.gruppo);
        gruppi_mls::commit(s, g.gruppo, destinatari, raccolti.pacchetti, togli, raccolti.account);
        json::object& chat = g.chat(s);
        // A record without a proper `ingressi` object gets an empty one, which the `get_object`
        // below relies on.
        if (!chat["ingressi"].is_object()) chat["ingressi"] = json::object{};
        for (const auto& a : raccolti.account) {
            // `g.ordine` is still the order from before the commit, so someone already in the
            // group, back with new devices, keeps the old join epoch and place. A newcomer gets
            // the epoch the group has now: 5 if the commit took it from 4 to 5. Refreshing
            // `g.ordine` before this loop would make newcomers look like old members.
            if (!membro(g.ordine, a)) chat["ingressi"].get_object()[a] = static_cast<std::int64_t>(g.gruppo.epoca());
            segna(chat, "usciti", a, true);
            segna(chat, "rimossi", a, true);
        }
        esito.aggiunti = raccolti.account;
        if (riga) aggiungi_riga(s, g.id, componi(riga, {nomi_uniti(s.stato(), raccolti.account)}));
        // Saved before the repeat goes out, so the join epochs are stored whatever happens to
        // those sends.
        s.salva();
        g.ordine = ordine_membri(g.chat(s), g.gruppo);
        ripeti_per_nuovi(s, g);
    }
    for (const auto& p : raccolti.rifiutati)
        (invita_in_privato(s, g, p) ? esito.invitati : esito.non_aggiunti).push_back(p);
    return esito;
}

// An account can have several leaves, and they go together in the one commit; accounts that are
// not members are skipped. The record is neither marked nor given a chat line here: that is left
// to the caller, as in `rimuovi_membro`.
bool togli_account(Sessione& s, ChatGruppo& g, const std::vector<std::string>& account) {
    std::vector<mls::LeafIndex> foglie;
    for (const auto& a : account)
        if (const auto* m = membro(g.ordine, a)) foglie.insert(foglie.end(), m->foglie.begin(), m->foglie.end());
    if (foglie.empty()) return false;
    // The recipients are worked out before the commit, so they still include the accounts being
    // removed.
    gruppi_mls::commit(s, g.gruppo, gruppi_mls::account_dei_membri(g.gruppo), {}, foglie, {});
    g.ordine = ordine_membri(g.chat(s), g.gruppo);
    return true;
}

// The packages are gathered first, so a failure there leaves no group and no record behind.
GruppoCreato crea(Sessione& s, const std::string& nome, const std::vector<std::string>& persone, const char* riga) {
    const std::string io = s.stato().id.value_or("");
    auto raccolti = raccogli_pacchetti(s, persone, true);
    const auto aggiunti = raccolti.account;
    // Everybody refused: the group starts with the user alone and the invitations.
    std::string id;
    // The record is written inside the callback, which is also where `id` gets its value: it is
    // empty until then. Just the packages are moved out of `raccolti`, as `rifiutati` is still
    // read further down.
    auto gruppo = gruppi_mls::crea(s, 'G', {std::move(raccolti.pacchetti), raccolti.account}, [&](const mls::Gruppo& g) {
        const std::string gid = cripto::to_hex(g.group_id());
        id = id_chat_gruppo(gid);
        s.stato().chat[id] = nuovo_record_gruppo(gid, nome, io, aggiunti);
        // The way back from the MLS group id to the chat; it must be written together with the
        // record.
        s.stato().gruppo_chat[gid] = id;
        aggiungi_riga(s, id, riga);
    });
    GruppoCreato out{id, {}};
    out.esito.aggiunti = aggiunti;
    // Possible just now, because it looks up the record that the callback stored.
    auto g = apri_chat_gruppo(s, id, messaggi::chat_non_trovata, true);
    if (!aggiunti.empty()) {
        try {
            // For every member the name is what a newcomer gets: no change to announce.
            messaggi::invia_payload(s, id, json::object{{"t", "nome_chat"}, {"nome", nome}, {"ripetuto", true}, {"ultimo", true}});
        } catch (const ErroreChiamata&) {
            // the name goes again with the next addition or change
        }
    }
    for (const auto& p : raccolti.rifiutati)
        (invita_in_privato(s, g, p) ? out.esito.invitati : out.esito.non_aggiunti).push_back(p);
    s.salva();
    return out;
}

// The contact's account id doubles as the chat id, so there is one 1:1 chat per contact. An
// existing one is returned as it is, and the name given here is then ignored.
std::string chat_diretta(Sessione& s, const std::string& contatto, const std::string& nome,
                         const std::optional<std::string>& nome_utente) {
    if (messaggi::trova_chat(s.stato(), contatto)) return contatto;
    // A name with nothing left after cleaning falls back to the one this device would show for the
    // contact.
    std::string mostrato = testo::spazi_tolti(testo::senza_controlli(nome));
    if (mostrato.empty()) mostrato = nome_mostrato(s.stato(), contatto);
    auto raccolti = raccogli_pacchetti(s, {contatto}, false);
    gruppi_mls::crea(s, 'D', {std::move(raccolti.pacchetti), raccolti.account}, [&](const mls::Gruppo& g) {
        const std::string gid = cripto::to_hex(g.group_id());
        json::object chat{{"id", contatto},    {"tipo", "diretta"},          {"contatto", contatto},
                          {"nome", mostrato},  {"gruppi", json::array{gid}}, {"messaggi", json::array{}},
                          {"non_letti", 0},    {"timer", 0}};
        if (nome_utente) chat["nome_utente"] = testo::senza_controlli(*nome_utente);
        s.stato().chat[contatto] = std::move(chat);
        s.stato().gruppo_chat[gid] = contatto;
    });
    return contatto;
}

std::string apri_chat(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::string contatto = a.stringa(0);
        // The user's own id opens the saved messages instead of a chat with oneself.
        if (contatto == s.stato().id.value_or(""))
            return messaggi::voce_chat(s, messaggi::chat_salvati, messaggi::chat_dei_salvati(s.stato()));
        // Only an account id names a 1:1 chat: not a group's or the saved messages' id.
        if (!identita::account_valido(contatto) || contatto == messaggi::chat_salvati)
            throw ErroreChiamata(pacchetti::irraggiungibile, 404);
        const std::string id = chat_diretta(s, contatto, a.stringa(1), a.stringa_opzionale(2));
        // Looked up again because `chat_diretta` returns just the id; the record exists by then,
        // found or new.
        return messaggi::voce_chat(s, id, *messaggi::trova_chat(s.stato(), id));
    });
}

// Name and people are checked before `crea` fetches anything; with both missing, the complaint is
// about the name.
std::string crea_gruppo(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::string nome = nome_gruppo(a.stringa(0), nome_gruppo_mancante);
        const auto persone = persone_da(a.stringa(1), s.stato().id.value_or(""));
        auto creato = crea(s, nome, persone, righe::gruppo_creato);
        return con_esito(messaggi::voce_chat(s, creato.id, *messaggi::trova_chat(s.stato(), creato.id)), creato.esito);
    });
}

std::string aggiungi_membri(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        auto g = apri_chat_gruppo(s, a.stringa(0), messaggi::chat_non_trovata, true);
        g.richiedi(s, Diritto::aggiungere, solo_admin_aggiungono);
        auto persone = persone_da(a.stringa(1), g.io);
        // Members are dropped before their packages are fetched. Emptiness is tested again because
        // `persone_da` saw them as valid choices, and this case has its own message.
        std::erase_if(persone, [&](const std::string& p) { return membro(g.ordine, p) != nullptr; });
        if (persone.empty()) throw ErroreChiamata(gia_tutti, 400);
        return con_esito(json::object{{"ok", true}}, aggiungi(s, g, persone, {}, righe::hai_aggiunto));
    });
}

std::string rimuovi_membro(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        auto g = apri_chat_gruppo(s, a.stringa(0), messaggi::chat_non_trovata, true);
        g.richiedi(s, Diritto::togliere, solo_admin_tolgono);
        const std::string chi = a.stringa(1);
        // The user's own id is refused here: leaving goes through `esci_gruppo`.
        if (chi == g.io || !membro(g.ordine, chi)) throw ErroreChiamata(non_nel_gruppo, 400);
        togli_account(s, g, {chi});
        json::object& chat = g.chat(s);
        // Marked after the commit, so a commit that throws leaves the record without the mark.
        segna(chat, "rimossi", chi);
        aggiungi_riga(s, g.id, componi(righe::non_fa_piu_parte, {nome_mostrato(s.stato(), chi)}));
        s.salva();
        return json::object{{"ok", true}};
    });
}

// In MLS a member cannot commit its own removal, so leaving is announced with a message. It has to
// go out before `lascia`; if the send throws, `lascia` is not reached.
std::string esci_gruppo(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        auto g = apri_chat_gruppo(s, a.stringa(0), messaggi::chat_non_trovata, true);
        messaggi::invia_payload(s, g.id, json::object{{"t", "esco"}});
        lascia(s, g.id, true);
        return json::object{{"ok", true}};
    });
}

std::string membri(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        // The last argument lets 1:1 chats in too; they get their members, an empty `admin` list
        // and `sonoAdmin` false.
        auto g = apri_chat_gruppo(s, a.stringa(0), messaggi::chat_non_trovata, false);
        const auto& st = s.stato();
        const json::object& chat = g.chat(s);
        json::array elenco;
        for (std::size_t i = 0; i < g.ordine.size(); ++i) {
            const std::string& id = g.ordine[i].account;
            const bool io = id == g.io;
            // The name shown is "Tu" for the user, else the one in `profili`, else what
            // `nome_mostrato` gives. `indice` is the position in the group's order, starting at 0.
            const auto presentato = st.profili.find(id);
            elenco.push_back(json::object{
                {"id", id},
                {"nome", io ? "Tu" : presentato != st.profili.end() ? presentato->second : nome_mostrato(st, id)},
                {"io", io},
                {"foto", io ? st.foto_mia.has_value() : st.foto_contatti.contains(id)},
                {"indice", i}});
        }
        return json::object{{"membri", std::move(elenco)},
                            {"admin", come_array(e_gruppo(chat) ? amministratori(chat, g.ordine) : std::vector<std::string>{})},
                            {"sonoAdmin", e_gruppo(chat) && g.admin(s)}};
    });
}

}  // namespace conversazioni
