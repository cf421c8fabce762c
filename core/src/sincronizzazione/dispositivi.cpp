/*
 * Compares the server's device list with the one last saved, tells the user what changed and
 * stores the new list. The list is fetched only when `dv` differs from the saved value.
 */
#include "sincronizzazione/dispositivi.h"

#include <boost/json.hpp>
#include <map>

#include "dispositivi/elenco.h"
#include "dispositivi/qr_collega.h"
#include "nucleo/nucleo.h"
#include "sincronizzazione/notifiche.h"
#include "vari/testo.h"

namespace sincronizzazione {

void controlla_dispositivi(Sessione& s, const std::string& dv, json::array& notifiche) {
    auto& st = s.stato();
    // An empty `dv` says nothing about the list, so it is ignored.
    if (dv.empty() || dv == st.dv) return;
    const json::value risposta = s.server_api().leggi("/v1/dispositivi");
    const auto* lista = risposta.is_object() ? risposta.get_object().if_contains("dispositivi") : nullptr;
    // Returning before `dv` is stored means the next pass asks again; the same holds if the
    // request throws.
    if (!lista || !lista->is_array()) return;
    std::map<std::string, std::string> ora;
    for (const auto& v : lista->get_array()) {
        const auto* d = v.if_object();
        const std::string id = d ? stringa_di(*d, "id") : "";
        if (testo::esadecimale(id, 16)) ora[id] = collega::nome_dispositivo(stringa_di(*d, "nome"));
    }
    // The first look only learns the list: nothing in it is news.
    const bool prima_volta = st.dv.empty();
    // This device never announces itself.
    for (const auto& [id, nome] : ora)
        if (!prima_volta && !st.dispositivi_noti.contains(id) && st.dispositivo != id)
            notifiche.push_back(di_account("Nuovo dispositivo collegato al tuo account: " + nome +
                                           ". Se non sei stato tu, scollegalo da Impostazioni › Dispositivi collegati."));
    for (const auto& [id, nome] : st.dispositivi_noti) {
        if (ora.contains(id)) continue;
        if (!prima_volta) notifiche.push_back(di_account("Dispositivo scollegato: " + nome + "."));
        // Only the principal, which has no `dispositivo` of its own, marks the device for removal;
        // linked devices just show the notice.
        if (!st.dispositivo) collega::segna_da_togliere(s, id);
    }
    // Devices still to be taken out of the groups stay known until they are.
    std::map<std::string, std::string> noti = ora;
    for (const auto& v : st.collegamenti)
        if (const auto* o = v.if_object(); o && o->contains("togli")) noti[stringa_di(*o, "dev")] = stringa_di(*o, "nome");
    st.dispositivi_noti = std::move(noti);
    // Saved together with the list, so a later pass with the same `dv` does not repeat the
    // notices.
    st.dv = dv;
    s.salva();
}

}  // namespace sincronizzazione
