/*
 * Tells recent contacts whether this account is online and records what they signal back. Sending
 * is throttled through `presenza_inviata`, then goes contact by contact through the direct chats.
 * Receiving keeps two things: the last-seen time in the archived state and the online flag with
 * its time in `presenze`, which `online` reads against the clock. An online signal is repeated
 * after 45 seconds, before the 60 it stands for run out.
 */
#include "contatti/presenza.h"

#include <boost/json.hpp>

#include "contatti/regole.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"

namespace contatti {

std::string presenza(Nucleo& n, const Argomenti& a) {
    return protetto([&]() -> json::value {
        const bool si = a.booleano(0);
        const std::int64_t adesso = n.orologio().adesso_ms();
        const auto& ultimo = n.presenza_inviata;
        // A change of state goes out at once. A repeated "online" is skipped at 44999 ms and sent
        // at 45000; a repeated "offline", or one before any signal was sent, is always skipped.
        const bool saltato = ultimo ? ultimo->first == si && (!si || adesso - ultimo->second < ripeti_online_ms) : !si;
        if (saltato) return json::object{{"ok", true}, {"inviati", 0}, {"saltato", true}};
        // Noted before sending, so an attempt that reaches nobody also counts for the throttle.
        n.presenza_inviata = std::make_pair(si, adesso);
        const std::int64_t inviati = n.con_blocco([&](Sessione& s) -> std::int64_t {
            if (s.stato().privacy.ultimo == "nessuno") return 0;
            std::int64_t quanti = 0;
            for (const auto& contatto : dirette(s.stato())) {
                const json::object* chat = messaggi::trova_chat(std::as_const(s.stato()), contatto);
                if (!chat || adesso - messaggi::ultima_attivita(*chat) > attivita_recente_ms || !ammesso(s.stato(), contatto, "ultimo"))
                    continue;
                try {
                    messaggi::invia_payload(s, contatto, json::object{{"t", "presenza"}, {"online", si}, {"ts", adesso}});
                    ++quanti;
                } catch (const ErroreChiamata&) {
                    // that contact sees it at the next signal
                }
            }
            return quanti;
        });
        return json::object{{"ok", true}, {"inviati", inviati}};
    });
}

bool applica_presenza(Sessione& s, const messaggi::Ricevuto& r) {
    if (stringa_di(r.payload, "t") != "presenza") return false;
    auto& st = s.stato();
    // Signals from ourselves, blocked people or people without a direct chat are ignored, yet
    // return true because the item was a presence signal and is dealt with.
    if (r.mittente == st.id.value_or("") || st.bloccati.contains(r.mittente) || !ha_diretta(st, r.mittente)) return true;
    const std::int64_t ts = messaggi::intero_di(r.payload, "ts");
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    // A time from the future is the sender's clock: it counts as now.
    const std::int64_t quando = ts > 0 && ts < adesso ? ts : adesso;
    const bool si = messaggi::vero_di(r.payload, "online");
    auto& visto = st.ultimo_accesso[r.mittente];
    // Last seen only moves forward, even when signals arrive out of order.
    visto = std::max(visto, quando);
    auto& ora = s.nucleo().presenze[r.mittente];
    // With an "offline" of time 200 held, an "online" of time 100 is ignored; at equal times the
    // later arrival wins.
    if (quando >= ora.second) ora = {si, quando};  // an older signal arriving late changes nothing
    s.salva();
    return true;
}

bool online(const Nucleo& n, const std::string& contatto, std::int64_t adesso_ms) {
    const auto it = n.presenze.find(contatto);
    return it != n.presenze.end() && it->second.first && adesso_ms - it->second.second < durata_online_ms;
}

}  // namespace contatti
