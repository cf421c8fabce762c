/*
 * Decides rights from two inputs alone, the chat's stored settings and the list of members in
 * group order, without changing either. ordine_membri turns MLS leaves into that ordered list;
 * amministratori, ha_diritto and rifiuto_payload build on it, and tocca_a uses it to pick a single
 * acting device. The order must therefore come out the same on each device, or they would disagree
 * about the fallback admin and about who acts.
 */
#include "gruppi/regole_gruppo.h"

#include <algorithm>
#include <boost/json.hpp>

#include "messaggi/archivio_chat.h"
#include "profilo_mls/identita_mls.h"

namespace conversazioni {
namespace {

using messaggi::vero_di;

// Only a signed integer counts; a missing entry or any other JSON kind gives 0, which sorts as the
// oldest. Code that writes `ingressi` must therefore store std::int64_t, since Boost.JSON keeps
// unsigned values as a separate kind.
std::int64_t ingresso_di(const json::object& chat, const std::string& account) {
    const auto* ingressi = chat.if_contains("ingressi");
    const auto* v = ingressi && ingressi->is_object() ? ingressi->get_object().if_contains(account) : nullptr;
    return v && v->is_int64() ? v->get_int64() : 0;
}

// Photos, videos, files and polls; voice notes are not media here.
bool e_media(const json::object& payload) {
    if (stringa_di(payload, "t") == "allegato") {
        const auto* a = payload.if_contains("allegato");
        return !(a && a->is_object() && stringa_di(a->get_object(), "tipo") == "vocale");
    }
    const auto* x = payload.if_contains("x");
    return x && x->is_object() && stringa_di(x->get_object(), "k") == "sondaggio";
}

// A topic id that is empty or not in the list counts as open.
bool argomento_chiuso_per(const json::object& chat, const std::string& id) {
    const auto* argomenti = chat.if_contains("argomenti");
    if (id.empty() || !argomenti || !argomenti->is_array()) return false;
    for (const auto& a : argomenti->get_array())
        if (a.is_object() && stringa_di(a.get_object(), "id") == id) return vero_di(a.get_object(), "chiuso");
    return false;
}

}  // namespace

bool e_gruppo(const json::object& chat) { return stringa_di(chat, "tipo") == "gruppo"; }

// Folds the leaves into one record per account, since each device of a member has its own leaf.
// Leaves whose credential cannot be read are left out and so carry no rights.
std::vector<MembroGruppo> ordine_membri(const json::object& chat, const std::vector<mls::Membro>& membri) {
    std::vector<MembroGruppo> out;
    for (const auto& m : membri) {
        auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma);
        if (!letto) continue;
        auto it = std::find_if(out.begin(), out.end(), [&](const MembroGruppo& x) { return x.account == letto->account; });
        if (it == out.end()) {
            out.push_back({letto->account, {m.indice}, ingresso_di(chat, letto->account)});
        } else {
            it->foglie.push_back(m.indice);
        }
    }
    // The leaves must be sorted first, because the comparison below takes front() as the lowest.
    // For example, an account with epoch 0 and leaf 3 comes before one with epoch 5 and leaf 1;
    // with equal epochs, leaf 1 would come first.
    for (auto& m : out) std::sort(m.foglie.begin(), m.foglie.end());
    std::sort(out.begin(), out.end(), [](const MembroGruppo& a, const MembroGruppo& b) {
        return std::tie(a.ingresso, a.foglie.front()) < std::tie(b.ingresso, b.foglie.front());
    });
    return out;
}

std::vector<MembroGruppo> ordine_membri(const json::object& chat, const mls::Gruppo& gruppo) {
    return ordine_membri(chat, gruppo.membri());
}

// The pointer leads into `ordine` and is valid only while that vector lives unchanged.
const MembroGruppo* membro(const std::vector<MembroGruppo>& ordine, const std::string& account) {
    auto it = std::find_if(ordine.begin(), ordine.end(), [&](const MembroGruppo& m) { return m.account == account; });
    return it == ordine.end() ? nullptr : &*it;
}

std::vector<std::string> amministratori(const json::object& chat, const std::vector<MembroGruppo>& ordine) {
    // Admins who are no longer members count for nothing; with none left, the oldest member is.
    std::vector<std::string> out;
    if (const auto* a = chat.if_contains("admin"); a && a->is_array())
        for (const auto& x : a->get_array())
            if (x.is_string() && membro(ordine, std::string(x.get_string()))) out.emplace_back(x.get_string());
    if (out.empty() && !ordine.empty()) out.push_back(ordine.front().account);
    return out;
}

bool e_admin(const json::object& chat, const std::vector<MembroGruppo>& ordine, const std::string& account) {
    if (!e_gruppo(chat)) return true;
    const auto admin = amministratori(chat, ordine);
    return std::find(admin.begin(), admin.end(), account) != admin.end();
}

bool ha_diritto(const json::object& chat, const std::vector<MembroGruppo>& ordine, const std::string& account,
                Diritto diritto) {
    if (!e_gruppo(chat) || e_admin(chat, ordine, account)) return true;
    switch (diritto) {
        // Open to members unless restricted, while adding people below is closed unless the
        // setting allows it.
        case Diritto::info: return !vero_di(chat, "solo_admin_info");
        case Diritto::aggiungere: return vero_di(chat, "membri_aggiungono");
        case Diritto::togliere:
        case Diritto::impostare: return false;
    }
    return false;
}

// The order of the checks matters. The two comment rules come before the admin exemption, so they
// bind admins too. In a channel with comments on, a member's comment skips the writing ban but
// still meets the closed-topic and media rules, while the same member's ordinary post is refused.
// Types not named here are accepted.
std::optional<std::string> rifiuto_payload(const json::object& chat, const std::vector<MembroGruppo>& ordine,
                                           const std::string& account, const json::object& payload) {
    if (!e_gruppo(chat)) return std::nullopt;
    const bool admin = e_admin(chat, ordine, account);
    const std::string t = stringa_di(payload, "t");
    if (t == "testo" || t == "allegato") {
        const bool commento = payload.contains("commento_a");
        if (commento && !vero_di(chat, "canale")) return commenti_solo_canali;
        if (commento && !vero_di(chat, "commenti")) return commento_vietato;
        if (admin) return std::nullopt;
        if (!commento && (vero_di(chat, "solo_admin_scrivono") || vero_di(chat, "canale"))) return solo_admin_scrivono;
        if (argomento_chiuso_per(chat, stringa_di(payload, "arg"))) return argomento_chiuso;
        if (vero_di(chat, "solo_admin_media") && e_media(payload)) return solo_admin_media;
        return std::nullopt;
    }
    if (t == "foto_gruppo" && !ha_diritto(chat, ordine, account, Diritto::info)) return solo_admin_foto;
    if ((t == "nome_chat" || t == "timer") && !ha_diritto(chat, ordine, account, Diritto::info)) return solo_admin;
    if (t == "gruppo_info" && !admin) return solo_admin;
    if (t == "fissa" && !admin && vero_di(chat, "solo_admin_info")) return fissa_solo_admin;
    return std::nullopt;
}

// Looks only at the first candidate in group order, whatever the order of `candidati`. With A on
// leaves 2 and 5 ahead of B on leaf 0, and both candidates, only leaf 2 gets true. There is no
// fallback to B if A's device is idle, and no candidates means false.
bool tocca_a(const std::vector<MembroGruppo>& ordine, const std::vector<std::string>& candidati,
             mls::LeafIndex foglia) {
    for (const auto& m : ordine)
        if (std::find(candidati.begin(), candidati.end(), m.account) != candidati.end())
            return m.foglie.front() == foglia;
    return false;
}

}  // namespace conversazioni
