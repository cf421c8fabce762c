#include "dispositivi/completamento.h"

#include <algorithm>
#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "dispositivi/approvazione.h"
#include "dispositivi/elenco.h"
#include "mls/memoria.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_in_sospeso.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/pacchetti.h"
#include "vari/testo.h"

namespace collega {
namespace {

bool contiene(const json::array& a, const std::string& x) {
    return std::any_of(a.begin(), a.end(), [&](const json::value& v) { return v.is_string() && v.get_string() == x; });
}

bool finito(const json::object& voce) {
    const auto* f = voce.if_contains("finito");
    return f && f->is_bool() && f->get_bool();
}

// One device's entry; answers how many groups it still misses.
std::int64_t avanza(Sessione& s, json::object& voce, const std::vector<cripto::Bytes>& gruppi, bool& cambiato) {
    const std::string dev = stringa_di(voce, "dev");
    const std::string chiave = stringa_di(voce, "chiave");
    if (!testo::esadecimale(dev, 16) || !testo::esadecimale(chiave, 64)) {
        voce["finito"] = true;  // an entry this device cannot act on
        cambiato = true;
        return 0;
    }
    if (!voce["fatti"].is_array()) voce["fatti"] = json::array{};
    auto& fatti = voce["fatti"].get_array();
    const std::string account = s.stato().id.value_or("");

    std::vector<mls::Gruppo> da_fare;
    std::int64_t mancanti = 0;
    for (const auto& gid : gruppi) {
        const std::string hex = cripto::to_hex(gid);
        if (contiene(fatti, hex)) continue;
        auto gruppo = gruppi_mls::carica(s, gid);
        if (!gruppo) continue;
        // Groups made after the approval already hold the device; one it was added to
        // counts once its Welcome went out.
        if (!gruppi_mls::foglie_di(*gruppo, account, dev).empty()) {
            if (gruppi_mls::welcome_in_attesa(s, hex, dev)) {
                ++mancanti;
                continue;
            }
            fatti.emplace_back(hex);
            cambiato = true;
            continue;
        }
        ++mancanti;
        if (da_fare.size() < gruppi_per_volta) da_fare.push_back(std::move(*gruppo));
    }
    if (!da_fare.empty()) {
        std::vector<mls::KeyPackage> kps;
        try {
            kps = pacchetti::del_dispositivo(s, dev, da_fare.size(), cripto::from_hex(chiave));
        } catch (const ErroreChiamata& e) {
            if (e.stato() != 404) throw;
            // The server no longer has the device (unlinked, or it never finished linking).
            voce["finito"] = true;
            cambiato = true;
            return 0;
        }
        for (std::size_t i = 0; i < da_fare.size() && i < kps.size(); ++i) {
            try {
                if (!gruppi_mls::commit(s, da_fare[i], gruppi_mls::account_dei_membri(da_fare[i]), {kps[i]}, {},
                                        {account}, dev))
                    continue;  // in the group, its Welcome still to go out: done at a later pass
            } catch (const ErroreChiamata& e) {
                if (e.stato() != 409) throw;
                continue;  // the group moved on: again once synchronisation caught up
            }
            fatti.emplace_back(cripto::to_hex(da_fare[i].group_id()));
            --mancanti;
            cambiato = true;
        }
    }
    if (mancanti == 0) {
        voce["finito"] = true;
        cambiato = true;
    }
    return mancanti;
}

}  // namespace

Avanzamento completa(Sessione& s) {
    Avanzamento a;
    if (s.stato().dispositivo) return a;
    // Approvals whose answer was lost go again first; unlinked devices still in a group
    // are removed from it.
    std::vector<std::string> da_approvare, da_togliere;
    for (const auto& v : s.stato().collegamenti) {
        const auto* o = v.if_object();
        if (o && o->contains("approvazione")) da_approvare.push_back(stringa_di(*o, "dev"));
        if (o && o->contains("togli")) da_togliere.push_back(stringa_di(*o, "dev"));
    }
    for (const auto& dev : da_approvare) {
        try {
            invia_approvazione(s, dev);
        } catch (const ErroreChiamata&) {
            // unknown still (kept), or refused for good (the entry is gone)
        }
    }
    for (const auto& dev : da_togliere)
        if (togli_dai_gruppi(s, dev) == 0) dimentica_dispositivo(s, dev);
    if (!da_togliere.empty()) s.salva();
    const auto gruppi = gruppi_mls::delle_chat(s.stato());
    bool cambiato = false;
    try {
        for (auto& v : s.stato().collegamenti) {
            auto* voce = v.if_object();
            if (!voce || finito(*voce)) continue;
            if (voce->contains("togli")) continue;
            if (voce->contains("approvazione")) {
                ++a.in_corso;
                continue;
            }
            a.restanti += avanza(s, *voce, gruppi, cambiato);
            if (!finito(*voce)) ++a.in_corso;
        }
    } catch (...) {
        s.salva();  // the groups already added stay recorded
        throw;
    }
    if (cambiato) s.salva();
    return a;
}

json::value collega_completa(Sessione& s, const Dati&) {
    const Avanzamento a = completa(s);
    return json::object{{"restanti", a.restanti}, {"inCorso", a.in_corso}};
}

}  // namespace collega
