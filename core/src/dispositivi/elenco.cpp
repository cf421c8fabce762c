/*
 * Lists the account's devices as the server reports them, and unlinks one while keeping the local
 * record in step with the MLS groups. On the principal, unlinking runs in a fixed order: revoke on
 * the server, mark the removal in `collegamenti` and save, commit the removal group by group, and
 * forget the device once no group is left over. The mark replaces the linking entry, so a device
 * being removed no longer shows as being linked, and it outlives a partial failure. On a linked
 * device the same call can remove only that device itself.
 */
#include "dispositivi/elenco.h"

#include <algorithm>
#include <boost/json.hpp>

#include "dispositivi/qr_collega.h"
#include "mls/memoria.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_mls.h"
#include "vari/testo.h"

namespace collega {
namespace {

// True while the device has an entry that is neither a removal (`togli`) nor finished; a missing
// or non-boolean `finito` counts as not finished.
bool in_attesa(const archivio::StatoNucleo& st, const std::string& id) {
    return std::any_of(st.collegamenti.begin(), st.collegamenti.end(), [&](const json::value& v) {
        const auto* o = v.if_object();
        if (!o) return false;
        const auto* dev = o->if_contains("dev");
        const auto* finito = o->if_contains("finito");
        return dev && dev->is_string() && dev->get_string() == id && !o->contains("togli") &&
               !(finito && finito->is_bool() && finito->get_bool());
    });
}

// The number is copied as it came, signed or unsigned; a missing field, a string or a
// floating-point value becomes null.
json::value numero_o_null(const json::object& o, const char* chiave) {
    const auto* v = o.if_contains(chiave);
    return v && (v->is_int64() || v->is_uint64()) ? *v : json::value(nullptr);
}

}  // namespace

// Failures are counted instead of ending the loop, so one refused commit does not keep the device
// in the other groups. Groups that do not load or hold no leaf of the device are passed over and
// not counted: with 5 groups holding it and 2 refused commits, the result is 2.
std::size_t togli_dai_gruppi(Sessione& s, const std::string& id) {
    const std::string account = s.stato().id.value_or("");
    std::size_t restanti = 0;
    for (const auto& gid : gruppi_mls::delle_chat(s.stato())) {
        auto gruppo = gruppi_mls::carica(s, gid);
        if (!gruppo) continue;
        const auto foglie = gruppi_mls::foglie_di(*gruppo, account, id);
        if (foglie.empty()) continue;
        try {
            gruppi_mls::commit(s, *gruppo, gruppi_mls::account_dei_membri(*gruppo), {}, foglie, {});
        } catch (const ErroreChiamata&) {
            ++restanti;  // a 409 (the group moved on) or no answer: again at the next pass
        }
    }
    return restanti;
}

namespace {

void togli_voci(json::array& collegamenti, const std::string& id) {
    collegamenti.erase(std::remove_if(collegamenti.begin(), collegamenti.end(),
                                      [&](const json::value& v) {
                                          const auto* o = v.if_object();
                                          return o && stringa_di(*o, "dev") == id;
                                      }),
                       collegamenti.end());
}

}  // namespace

// Older entries go first, so the device ends up with exactly one, the removal. A device that is
// not among the known ones gets an empty name.
void segna_da_togliere(Sessione& s, const std::string& id) {
    std::string nome;
    if (auto it = s.stato().dispositivi_noti.find(id); it != s.stato().dispositivi_noti.end()) nome = it->second;
    togli_voci(s.stato().collegamenti, id);
    s.stato().collegamenti.push_back(json::object{{"dev", id}, {"nome", nome}, {"togli", true}});
}

json::value dispositivi(Sessione& s, const Dati&) {
    const auto& st = s.stato();
    const json::value risposta = s.server_api().leggi("/v1/dispositivi");
    const auto* o = risposta.if_object();
    json::array elenco;
    // An answer without a `dispositivi` array gives an empty list, not an error.
    if (const auto* lista = o ? o->if_contains("dispositivi") : nullptr; lista && lista->is_array()) {
        for (const auto& v : lista->get_array()) {
            const auto* d = v.if_object();
            if (!d) continue;
            const std::string id = stringa_di(*d, "id");
            if (!testo::esadecimale(id, 16)) continue;  // nothing this device could act on
            elenco.push_back(json::object{{"id", id},
                                          {"nome", nome_dispositivo(stringa_di(*d, "nome"))},
                                          {"tipo", tipo_dispositivo(stringa_di(*d, "tipo"))},
                                          {"creato", numero_o_null(*d, "creato")},
                                          {"ultimo", numero_o_null(*d, "ultimo")},
                                          {"questo", st.dispositivo == id},
                                          {"inCorso", in_attesa(st, id)}});
        }
    }
    // Only a linked device has `dispositivo` set, so its absence is what marks the principal, here
    // and in `scollega`.
    return json::object{{"principale", !st.dispositivo},
                        {"max", o ? numero_o_null(*o, "max") : json::value(nullptr)},
                        {"dispositivi", std::move(elenco)}};
}

json::value scollega(Sessione& s, const Dati& d) {
    auto api = s.server_api();
    std::string id = d.stringa("id");
    if (!testo::esadecimale(id, 16, true)) throw ErroreChiamata("dispositivo non valido", 400);
    // Ids are compared as text below and in `collegamenti`, so upper-case input has to be lowered
    // before any use.
    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    auto& st = s.stato();

    if (st.dispositivo) {
        if (*st.dispositivo != id)
            throw ErroreChiamata("Gli altri dispositivi si scollegano dal telefono principale.", 403);
        // Only the server's entry goes here; the local state is neither changed nor saved.
        api.elimina("/v1/dispositivi/" + id);
        return json::object{{"scollegato", true}, {"questo", true}};
    }

    // The token is revoked first: an unwanted device stops receiving at once, whatever
    // happens to the group commits after. One the server no longer knows is gone already.
    try {
        api.elimina("/v1/dispositivi/" + id);
    } catch (const ErroreChiamata& e) {
        if (e.stato() != 404) throw;
    }
    // Marked first: whatever happens to the commits, the removal is finished later.
    segna_da_togliere(s, id);
    s.salva();
    const std::size_t restanti = togli_dai_gruppi(s, id);
    // With groups left over the device is not forgotten: its mark and its known name stay for the
    // next pass. The call still reports `scollegato`, since the token is already revoked.
    if (restanti > 0) {
        s.salva();
        return json::object{{"scollegato", true},
                            {"restanti", restanti},
                            {"avviso", "Dispositivo scollegato, ma non ancora tolto da tutti i gruppi: ci riprovo alla "
                                       "prossima sincronizzazione."}};
    }
    dimentica_dispositivo(s, id);
    s.salva();
    return json::object{{"scollegato", true}};
}

void dimentica_dispositivo(Sessione& s, const std::string& id) {
    togli_voci(s.stato().collegamenti, id);
    s.stato().dispositivi_noti.erase(id);
}

}  // namespace collega
