/*
 * Checks and stores the privacy settings and passes their effects on. A change runs in a fixed
 * order: validate everything, replace the photo's key if fewer people may see it, store the
 * settings, save, then send the profile, the group rule and the settings. The group rule is sent
 * separately as a list of admitted contacts, and a stored fingerprint keeps an unchanged one from
 * being sent again.
 */
#include "contatti/privacy.h"

#include <algorithm>
#include <boost/json.hpp>
#include <set>

#include "account/foto_cifrata.h"
#include "archivio/errore_archivio.h"
#include "contatti/profilo.h"
#include "contatti/regole.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"

namespace contatti {

namespace {

// Whether fewer people may see my photo than before.
bool foto_ristretta(const archivio::Privacy& prima, const archivio::Privacy& dopo) {
    // A mode with a lower `apertura` is narrower whatever the lists say; the checks below deal
    // with modes that are as open as before or more so.
    if (apertura(dopo.foto) < apertura(prima.foto)) return true;
    // Someone newly on the exclusion list loses access: going from {A} to {A, B} shuts out B,
    // while going back to {A} shuts out nobody.
    if (dopo.foto == "contatti_tranne" &&
        std::any_of(dopo.foto_lista.begin(), dopo.foto_lista.end(), [&](const auto& id) { return !in_elenco(prima.foto_lista, id); }))
        return true;
    // Here the list names those admitted, so the loss is the other way round: going from {A, B} to
    // {A} shuts out B.
    if (dopo.foto == "solo" &&
        std::any_of(prima.foto_lista.begin(), prima.foto_lista.end(), [&](const auto& id) { return !in_elenco(dopo.foto_lista, id); }))
        return true;
    // Entering a list mode from a different mode counts as narrower without comparing who was
    // admitted; the cost is at most one extra upload.
    return (dopo.foto == "contatti_tranne" || dopo.foto == "solo") && dopo.foto != prima.foto;
}

}  // namespace

std::optional<archivio::Privacy> privacy_da_json(const json::value& v) {
    archivio::Privacy p;
    try {
        p = archivio::leggi_privacy(v);
    } catch (const archivio::ErroreArchivio&) {
        return std::nullopt;
    }
    if (!modo_valido(p.foto) || !modo_valido(p.ultimo) || !modo_valido(p.info) || !modo_gruppi_valido(p.gruppi)) return std::nullopt;
    // All four lists are checked, even one whose mode does not use it, so a single invalid account
    // id rejects the whole setting.
    for (const auto* lista : {&p.foto_lista, &p.ultimo_lista, &p.info_lista, &p.gruppi_lista})
        if (!std::all_of(lista->begin(), lista->end(), [](const std::string& id) { return identita::account_valido(id); }))
            return std::nullopt;
    return p;
}

json::value privacy_in_json(const archivio::Privacy& p) { return archivio::scrivi_privacy(p); }

std::string imposta_privacy(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        boost::system::error_code errore;
        const json::value letto = json::parse(a.stringa(0), errore);
        if (errore || !letto.is_object()) throw ErroreChiamata(impostazioni_non_valide, 400);
        auto nuova = privacy_da_json(letto);
        if (!nuova) throw ErroreChiamata(impostazioni_non_valide, 400);
        // The limit is on the four lists together, and an id present in two of them counts twice.
        if (nuova->foto_lista.size() + nuova->ultimo_lista.size() + nuova->info_lista.size() + nuova->gruppi_lista.size() > max_liste)
            throw ErroreChiamata("Elenco troppo lungo", 400);
        auto& st = s.stato();
        // Those no longer allowed keep only the old key, which will open nothing: the same
        // JPEG goes up again under a new one before anything is stored, so a failed upload
        // changes nothing.
        const cripto::Bytes* jpeg = s.file().read(foto::file_foto("io"));
        std::optional<archivio::FotoRiferimento> vecchia;
        // With no uploaded photo or no local JPEG there is nothing to put under a new key, and
        // only the settings change.
        if (foto_ristretta(st.privacy, *nuova) && st.foto_mia && jpeg) {
            vecchia = st.foto_mia;
            st.foto_mia = foto::carica(s, *jpeg);
        }
        st.privacy = std::move(*nuova);
        // The old upload is removed only once `foto_mia` refers to the new one.
        if (vecchia) foto::elimina(s, *vecchia);
        s.salva();
        invia_profilo(s);
        invia_regola_gruppi(s);
        invia_impostazioni(s);
        return json::object{{"ok", true}};
    });
}

void invia_regola_gruppi(Sessione& s) {
    auto& st = s.stato();
    // Bots and accounts without a token send no group rule.
    if (st.e_bot || !st.token) return;
    const std::string& regola = st.privacy.gruppi;
    json::array ammessi;
    std::string elenco;
    if (regola != "tutti") {
        // The set merges address book and direct chats without duplicates and in sorted order, so
        // the same contacts give the same fingerprint however they were stored.
        std::set<std::string> contatti;
        for (const auto& [id, nome] : st.rubrica) contatti.insert(id);
        for (const auto& id : dirette(st)) contatti.insert(id);
        for (const auto& id : contatti) {
            // The list stops at `max_ammessi`; contacts later in the order are left out of both
            // the request and the fingerprint.
            if (ammessi.size() == max_ammessi) break;
            if (regola == "contatti_tranne" && in_elenco(st.privacy.gruppi_lista, id)) continue;
            if (!elenco.empty()) elenco += ",";
            elenco += id;
            ammessi.emplace_back(id);
        }
    }
    // The fingerprint covers rule and names, for instance the hash of "contatti_tranne|a,b", so a
    // new contact causes a new send even when the rule stays. For "tutti" the list is empty.
    const std::string impronta = cripto::to_hex(cripto::sha256(cripto::as_bytes(regola + "|" + elenco)));
    if (impronta == st.privacy_gruppi_invio) return;
    try {
        s.server_api().chiama("/v1/privacy/gruppi", json::object{{"regola", regola}, {"ammessi", std::move(ammessi)}});
    } catch (const ErroreChiamata&) {
        // The old fingerprint stays after a failure, so the next call tries again, and the
        // settings change already saved is not reported as failed.
        return;
    }
    st.privacy_gruppi_invio = impronta;
    s.salva();
}

}  // namespace contatti
