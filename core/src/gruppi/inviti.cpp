/*
 * Turns a secret shared by link into membership without telling the server that secret. An admin's
 * device makes a random id and secret, registers the id and keeps both in the chat's `inviti`; a
 * joiner hashes the secret with its own account and posts the result as a join request. In the
 * synchronisation pass, a device holding the invite recomputes that hash and, when its user is an
 * admin, adds the account or parks it in `richieste` until richiesta_decidi settles it. State
 * changes are saved before a request is deleted from the server, so an interrupted pass can be
 * repeated.
 */
#include "gruppi/inviti.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/gruppi.h"
#include "gruppi/righe_gruppo.h"
#include "cripto/compare.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/gestione_chat.h"
#include "invio/invio.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace conversazioni {
namespace {

constexpr std::size_t byte_segreto = 16;
// Entries looked at in one pass, malformed ones included: with 501 in the answer, the last is not
// examined in that pass.
constexpr std::size_t max_richieste = 500;
constexpr const char* invito_non_trovato = "Invito non trovato";
constexpr const char* richiesta_non_trovata = "Nessuna richiesta da questa persona";

// Replaces a missing or wrongly typed field with an empty array, so callers can append or search
// without checks. The reference points into the chat object and may dangle once fields are added
// to it, which is why callers fetch the list again after calls that can change the state.
json::array& elenco(json::object& chat, const char* campo) {
    auto& v = chat[campo];
    if (!v.is_array()) v = json::array{};
    return v.get_array();
}

// The chat holding the invite with this id, and the invite; nullptr when none.
std::pair<std::string, const json::object*> invito_di(Sessione& s, const std::string& id) {
    // The returned pointer leads into the stored state, so use it before anything changes that
    // chat. elabora_richieste is done with it before it opens the group.
    for (const auto& [chat_id, c] : std::as_const(s.stato().chat)) {
        const auto* chat = c.if_object();
        const auto* inviti = chat ? chat->if_contains("inviti") : nullptr;
        if (!inviti || !inviti->is_array()) continue;
        for (const auto& i : inviti->get_array())
            if (i.is_object() && stringa_di(i.get_object(), "id") == id) return {std::string(chat_id), &i.get_object()};
    }
    return {"", nullptr};
}

// Recomputes the proof from the stored secret and the account the server names. Since the account
// is part of the hash, a proof made for one account does not match when presented for another.
bool prova_valida(const json::object& invito, const std::string& account, const std::string& proposta) {
    cripto::Bytes segreto;
    try {
        segreto = cripto::from_base64url(stringa_di(invito, "segreto"));
    } catch (const cripto::CryptoError&) {
        return false;
    }
    // A stored secret of any other length is a failed proof, so a damaged invite admits nobody.
    if (segreto.size() != byte_segreto) return false;
    const std::string attesa = prova(segreto, stringa_di(invito, "id"), account);
    // The lengths are compared first because the constant-time comparison is meant for equal
    // sizes; a SHA-256 in hex has 64 characters.
    return proposta.size() == attesa.size() &&
           cripto::constant_time_equal(cripto::as_bytes(proposta), cripto::as_bytes(attesa));
}

// A request of the server's list in its forms; nullopt otherwise.
struct Richiesta {
    std::string id, invito, account, prova;
};
// Checks the form of each field before use. The request id is later appended to a server path, so
// it must be plain hex there.
std::optional<Richiesta> richiesta_di(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    Richiesta r{stringa_di(o, "id"), stringa_di(o, "invito"), stringa_di(o, "account"), stringa_di(o, "prova")};
    if (!testo::esadecimale(r.id, 32) || !testo::esadecimale(r.invito, 32) || !identita::account_valido(r.account) ||
        !testo::esadecimale(r.prova, 64))
        return std::nullopt;
    return r;
}

}  // namespace

std::optional<LinkInvito> leggi_link(std::string_view link, std::string_view server) {
    const std::string pulito = testo::spazi_tolti(link);
    // A view into `pulito`, which has to stay alive until the parts have been copied into `out`.
    std::string_view coda = pulito;
    const std::string web = std::string(server) + "/g/";
    if (coda.starts_with(web)) coda.remove_prefix(web.size());
    else if (coda.starts_with(deep_link_gruppo)) coda.remove_prefix(std::string_view(deep_link_gruppo).size());
    else return std::nullopt;
    // The first '#' separates the two parts: what precedes it must be the 32-digit id, and what
    // follows is decoded as the secret.
    const auto cancelletto = coda.find('#');
    if (cancelletto == std::string_view::npos) return std::nullopt;
    LinkInvito out{std::string(coda.substr(0, cancelletto)), {}};
    if (!testo::esadecimale(out.id, 32)) return std::nullopt;
    try {
        out.segreto = cripto::from_base64url(coda.substr(cancelletto + 1));
    } catch (const cripto::CryptoError&) {
        return std::nullopt;
    }
    if (out.segreto.size() != byte_segreto) return std::nullopt;
    return out;
}

// The secret goes after '#', the fragment of a URL, which browsers do not send when they open the
// page.
std::string scrivi_link(std::string_view server, const std::string& id, cripto::ByteView segreto) {
    return std::string(server) + "/g/" + id + "#" + cripto::to_base64url(segreto);
}

// Both the joiner (invito_entra) and the device that checks (prova_valida) call this, so they must
// hash identical bytes. Changing the text or the order would invalidate the proofs of devices
// still using the old layout.
std::string prova(cripto::ByteView segreto, const std::string& id, const std::string& account) {
    cripto::Bytes dati(segreto.begin(), segreto.end());
    const std::string mezzo = "|orvena-chat/invito/v1|" + id + "|" + account + "|";
    dati.insert(dati.end(), mezzo.begin(), mezzo.end());
    dati.insert(dati.end(), segreto.begin(), segreto.end());
    return cripto::to_hex(cripto::sha256(dati));
}

std::string nuovo_invito(Sessione& s, const ChatGruppo& g) {
    // Throws before an id is registered when the user may not change the group's settings.
    g.richiedi(s, Diritto::impostare, solo_admin);
    const std::string id = cripto::to_hex(s.nucleo().casuale().bytes(16));
    const cripto::Bytes segreto = s.nucleo().casuale().bytes(byte_segreto);
    // Registered before it is stored: if this call throws, the chat keeps no invite the server
    // does not know.
    s.server_api().chiama("/v1/gruppi/inviti", json::object{{"id", id}});
    const std::string link = scrivi_link(s.nucleo().server(), id, segreto);
    elenco(g.chat(s), "inviti")
        .push_back(json::object{{"id", id},
                                {"segreto", cripto::to_base64url(segreto)},
                                {"link", link},
                                {"creato", s.nucleo().orologio().adesso_ms()}});
    s.salva();
    return link;
}

// Reuses the first stored invite that has a link and makes a new one only when there is none. The
// name is read through a fresh g.chat(s), because nuovo_invito may have changed the chat in
// between. An ErroreChiamata from any step becomes false; other exceptions pass through.
bool invita_in_privato(Sessione& s, const ChatGruppo& g, const std::string& persona) {
    try {
        const json::object& chat = g.chat(s);
        std::string link;
        if (const auto* inviti = chat.if_contains("inviti"); inviti && inviti->is_array())
            for (const auto& i : inviti->get_array())
                if (link.empty() && i.is_object()) link = stringa_di(i.get_object(), "link");
        if (link.empty()) link = nuovo_invito(s, g);
        const std::string nome = stringa_di(g.chat(s), "nome");
        const std::string diretta = chat_diretta(s, persona, "", std::nullopt);
        messaggi::invia_messaggio(s, diretta, json::object{{"t", "testo"}, {"testo", componi(righe::invito_privato, {nome, link})}});
        return true;
    } catch (const ErroreChiamata&) {
        return false;
    }
}

json::array elabora_richieste(Sessione& s) {
    json::array notifiche;
    const json::value risposta = s.server_api().leggi("/v1/gruppi/richieste");
    const auto* lista = risposta.is_object() ? risposta.get_object().if_contains("richieste") : nullptr;
    if (!lista || !lista->is_array()) return notifiche;
    std::size_t viste = 0;
    for (const auto& voce : lista->get_array()) {
        if (++viste > max_richieste) break;
        const auto r = richiesta_di(voce);
        // Malformed entries are skipped without being deleted from the server.
        if (!r) continue;
        try {
            auto [chat_id, invito] = invito_di(s, r->invito);
            if (!invito) continue;  // another device of the account holds it
            if (!prova_valida(*invito, r->account, r->prova)) {
                s.server_api().elimina("/v1/gruppi/richieste/" + r->id);
                continue;
            }
            auto g = apri_chat_gruppo(s, chat_id, messaggi::chat_non_trovata, true);
            // The request stays on the server, where an admin's device holding the invite can
            // still handle it.
            if (!g.admin(s)) continue;
            json::object& chat = g.chat(s);
            // Blocked accounts and existing members are not added, but their request is still
            // deleted below.
            if (!s.stato().bloccati.contains(r->account) && !membro(g.ordine, r->account)) {
                if (messaggi::vero_di(chat, "approvazione")) {
                    auto& richieste = elenco(chat, "richieste");
                    // One waiting entry per account: asking twice, even through different invites,
                    // gives no second entry or notification.
                    const bool gia = std::any_of(richieste.begin(), richieste.end(), [&](const json::value& x) {
                        return x.is_object() && stringa_di(x.get_object(), "account") == r->account;
                    });
                    if (!gia) {
                        richieste.push_back(json::object{
                            {"account", r->account}, {"invito", r->invito}, {"ts", s.nucleo().orologio().adesso_ms()}});
                        notifiche.push_back(json::object{
                            {"chat", chat_id},
                            {"titolo", stringa_di(chat, "nome")},
                            {"testo", componi(righe::chiede_di_entrare, {nome_mostrato(s.stato(), r->account)})},
                            {"chi", r->account}});
                    }
                    // Saved before the deletion below. If that deletion fails, the request comes
                    // back in the next pass and `gia` keeps it from being listed twice.
                    s.salva();
                } else {
                    // If adding throws, the deletion below is not reached, so the request is tried
                    // again in a later pass.
                    aggiungi(s, g, {r->account}, {}, righe::entrato_con_link, true);
                }
            }
            s.server_api().elimina("/v1/gruppi/richieste/" + r->id);
        } catch (const ErroreChiamata&) {
            // left on the server for the next pass
        }
    }
    return notifiche;
}

json::value invito_crea(Sessione& s, const Dati& d) {
    auto g = apri_chat_gruppo(s, d.stringa("chat"), messaggi::chat_non_trovata_comando, true);
    const std::string link = nuovo_invito(s, g);
    // nuovo_invito appends to the list, so the last element is the invite just made.
    const auto& inviti = g.chat(s).at("inviti").as_array();
    return json::object{{"id", inviti.back().at("id")}, {"link", link}};
}

json::value invito_revoca(Sessione& s, const Dati& d) {
    json::object* chat = messaggi::trova_chat(s.stato(), d.stringa("chat"));
    if (!chat) throw ErroreChiamata(messaggi::chat_non_trovata_comando, 404);
    const std::string id = d.stringa("id");
    auto& inviti = elenco(*chat, "inviti");
    const auto it = std::find_if(inviti.begin(), inviti.end(),
                                 [&](const json::value& i) { return i.is_object() && stringa_di(i.get_object(), "id") == id; });
    // The id has to be both stored here and plain hex before it becomes part of the server path.
    if (it == inviti.end() || !testo::esadecimale(id, 32)) throw ErroreChiamata(invito_non_trovato, 404);
    // The server goes first: if it fails, the invite remains in the chat and revoking can be
    // repeated.
    s.server_api().elimina("/v1/gruppi/inviti/" + id);
    // Chat and list are fetched again instead of relying on the pointer and iterator taken before
    // the server call.
    chat = messaggi::trova_chat(s.stato(), d.stringa("chat"));
    auto& dopo = elenco(*chat, "inviti");
    dopo.erase(std::remove_if(dopo.begin(), dopo.end(),
                              [&](const json::value& i) { return i.is_object() && stringa_di(i.get_object(), "id") == id; }),
               dopo.end());
    s.salva();
    return json::object{{"ok", true}};
}

// Only asks to join: the reply says the request is waiting, and membership comes later from an
// admin's device. The body carries the invite id and the proof for this account, not the secret.
json::value invito_entra(Sessione& s, const Dati& d) {
    const auto link = leggi_link(d.stringa("link"), s.nucleo().server());
    if (!link) throw ErroreChiamata(link_non_valido, 400);
    const std::string io = s.stato().id.value_or("");
    s.server_api().chiama("/v1/gruppi/richieste",
                          json::object{{"invito", link->id}, {"prova", prova(link->segreto, link->id, io)}});
    return json::object{{"ok", true}, {"inAttesa", true}};
}

json::value richiesta_decidi(Sessione& s, const Dati& d) {
    auto g = apri_chat_gruppo(s, d.stringa("chat"), messaggi::chat_non_trovata_comando, true);
    g.richiedi(s, Diritto::impostare, solo_admin);
    const std::string account = d.stringa("account");
    auto& richieste = elenco(g.chat(s), "richieste");
    const auto trova = [&](const json::value& x) { return x.is_object() && stringa_di(x.get_object(), "account") == account; };
    if (std::none_of(richieste.begin(), richieste.end(), trova)) throw ErroreChiamata(richiesta_non_trovata, 404);
    // Approval adds the account unless it has become a member meanwhile. If adding throws, the
    // entry stays in `richieste` for another attempt; a refusal goes straight to the removal.
    if (d.booleano("ok") && !membro(g.ordine, account)) aggiungi(s, g, {account}, {}, righe::entrato_con_link, true);
    // Fetched again because aggiungi may have changed the chat since `richieste` was taken.
    auto& dopo = elenco(g.chat(s), "richieste");
    dopo.erase(std::remove_if(dopo.begin(), dopo.end(), trova), dopo.end());
    s.salva();
    return json::object{{"ok", true}};
}

}  // namespace conversazioni
