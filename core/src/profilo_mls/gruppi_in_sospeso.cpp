/*
 * Carries a group's commit and Welcomes from a local record to the server, so that a crash or a
 * lost answer leaves something to resume from. The record is one entry per group in
 * `invii_gruppo`, keyed by the hex group id: `commit` holds the post, `welcome_dopo` the Welcome
 * that depends on it, and `welcome` the list already free to go. A commit is recorded first, then
 * settled, which moves its Welcome into that list, and the list is then posted from the front.
 */
#include "profilo_mls/gruppi_in_sospeso.h"

#include <algorithm>
#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "mls/memoria.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_mls.h"
#include "vari/testo.h"

namespace gruppi_mls {
namespace {

json::object* voce_di(Sessione& s, const std::string& gid) {
    auto* v = s.stato().invii_gruppo.if_contains(gid);
    return v && v->is_object() ? &v->get_object() : nullptr;
}

json::array* welcome_di(json::object& voce) {
    auto* w = voce.if_contains("welcome");
    return w && w->is_array() ? &w->get_array() : nullptr;
}

// Drops the commit (and the Welcome that was to follow it); the entry goes once empty.
void togli_commit(Sessione& s, const std::string& gid) {
    auto* voce = voce_di(s, gid);
    if (!voce) return;
    voce->erase("commit");
    voce->erase("welcome_dopo");
    auto* w = welcome_di(*voce);
    if (!w || w->empty()) s.stato().invii_gruppo.erase(gid);
}

}  // namespace

// For instance 503 gives true and the post is kept, while 409 gives false and the commit is
// discarded.
bool esito_ignoto(const ErroreChiamata& e) {
    return e.stato() == 0 || e.stato() >= 500 || e.stato() == 429 || e.stato() == 408;
}

void registra_commit(Sessione& s, const mls::Gruppo& gruppo, json::object corpo, std::optional<json::object> welcome) {
    const std::string gid = cripto::to_hex(gruppo.group_id());
    json::value& v = s.stato().invii_gruppo[gid];
    // A new key starts as null and becomes an object; an existing entry keeps the Welcomes of
    // earlier commits in its list.
    if (!v.is_object()) v = json::object{};
    auto& voce = v.get_object();
    voce["commit"] = std::move(corpo);
    if (welcome) voce["welcome_dopo"] = std::move(*welcome);
    else voce.erase("welcome_dopo");
    mls::salva_gruppo(s.mls(), gruppo);
    s.salva();
}

bool risolvi_commit(Sessione& s, mls::Gruppo& gruppo) {
    const std::string gid = cripto::to_hex(gruppo.group_id());
    json::object* voce = voce_di(s, gid);
    const json::value* corpo = voce ? voce->if_contains("commit") : nullptr;
    // Only a recorded body together with a pending group state can be posted; the other
    // combinations are cleaned up here without contacting the server.
    if (!corpo || !corpo->is_object() || !gruppo.in_sospeso()) {
        if (!gruppo.in_sospeso() && !corpo) return false;
        // One without the other: the crash came before the post, so nothing was sent.
        if (gruppo.in_sospeso()) {
            gruppo.scarta_in_sospeso();
            mls::salva_gruppo(s.mls(), gruppo);
        }
        togli_commit(s, gid);
        s.salva();
        return false;
    }
    const json::object da_inviare = corpo->get_object();
    try {
        s.server_api().chiama("/v1/invia", da_inviare);
    } catch (const ErroreChiamata& e) {
        // Rethrown before anything is touched, so record and pending state both remain and the
        // same body is posted next time.
        if (esito_ignoto(e)) throw;
        gruppo.scarta_in_sospeso();
        mls::salva_gruppo(s.mls(), gruppo);
        togli_commit(s, gid);
        s.salva();
        if (e.stato() == 409) throw ErroreChiamata(gruppo_cambiato, 409);
        throw;
    }
    gruppo.applica_in_sospeso();
    mls::salva_gruppo(s.mls(), gruppo);
    voce = voce_di(s, gid);
    // The commit is accepted, so its Welcome may go. It has to move to the `welcome` list before
    // togli_commit, which erases `welcome_dopo`.
    if (const auto* dopo = voce->if_contains("welcome_dopo"); dopo && dopo->is_object()) {
        if (!welcome_di(*voce)) (*voce)["welcome"] = json::array{};
        welcome_di(*voce)->push_back(*dopo);
    }
    togli_commit(s, gid);
    s.salva();
    return true;
}

bool invia_welcome_in_sospeso(Sessione& s, const std::string& gid) {
    for (;;) {
        json::object* voce = voce_di(s, gid);
        json::array* lista = voce ? welcome_di(*voce) : nullptr;
        if (!lista || lista->empty()) break;
        // Copied, because the list is looked up again after the call and its front is then erased.
        const json::value corpo = lista->front();
        try {
            s.server_api().chiama("/v1/invia", corpo);
        } catch (const ErroreChiamata& e) {
            if (esito_ignoto(e)) return false;
            // Refused for good (the device is gone, say): nothing more to do for it.
        }
        voce = voce_di(s, gid);
        lista = welcome_di(*voce);
        lista->erase(lista->begin());
        // Without a commit the empty entry has no further use; with one it must stay. Saving on
        // every round means a crash repeats at most the Welcome being posted.
        if (lista->empty() && !voce->contains("commit")) s.stato().invii_gruppo.erase(gid);
        s.salva();
    }
    return true;
}

bool welcome_in_attesa(Sessione& s, const std::string& gid, const std::string& dispositivo) {
    json::object* voce = voce_di(s, gid);
    if (!voce) return false;
    // A body without `dispositivo`, such as those queued when a group is created, matches no
    // device.
    auto per_lui = [&](const json::value& corpo) {
        const auto* o = corpo.if_object();
        const auto* d = o ? o->if_contains("dispositivo") : nullptr;
        return d && d->is_string() && d->get_string() == dispositivo;
    };
    if (const auto* dopo = voce->if_contains("welcome_dopo"); dopo && per_lui(*dopo)) return true;
    const json::array* lista = welcome_di(*voce);
    return lista && std::any_of(lista->begin(), lista->end(), per_lui);
}

void risolvi_in_silenzio(Sessione& s, mls::Gruppo& gruppo) {
    const std::string gid = cripto::to_hex(gruppo.group_id());
    // With nothing to settle there is no network call, which matters because `carica` comes
    // through here on each load.
    if (!gruppo.in_sospeso() && !voce_di(s, gid)) return;
    try {
        risolvi_commit(s, gruppo);
        invia_welcome_in_sospeso(s, gid);
    } catch (const ErroreChiamata&) {
        // settled at the next operation on the group or the next pass
    }
}

std::size_t riprova_in_sospeso(Sessione& s) {
    std::vector<std::string> gruppi;
    // The keys are copied first because `carica` settles the group as it loads it and may erase
    // its entry, which would upset a loop over the map itself.
    for (const auto& voce : s.stato().invii_gruppo) gruppi.emplace_back(voce.key());
    bool tolti = false;
    for (const auto& gid : gruppi) {
        // Settling saves what it changes; only entries with no group left are dropped here.
        if (!testo::esadecimale(gid, 34) || !carica(s, cripto::from_hex(gid))) {
            s.stato().invii_gruppo.erase(gid);
            tolti = true;
        }
    }
    if (tolti) s.salva();
    return s.stato().invii_gruppo.size();
}

}  // namespace gruppi_mls
