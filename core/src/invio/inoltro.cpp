// Forwarding: each copy is a new message of the user's, marked forwarded with the count
// carried on; an attachment goes again from this device's clear copy under a fresh key,
// uploaded outside the archive lock.
#include <boost/json.hpp>

#include "allegati/invio_allegato.h"
#include "allegati/lettura_allegato.h"
#include "allegati/record.h"
#include "gruppi/chat_gruppo.h"
#include "invio/azione.h"
#include "invio/invio.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"

namespace messaggi {
namespace {

constexpr std::size_t max_chat_inoltro = 5;
// The count may reach 3 before the restriction starts. A message with count 3 can still go to five
// chats; its copies carry 4 and can then go to only one chat at a time.
constexpr std::int64_t inoltri_per_una_chat = 3;

// Holds copies, not references, because it is used after the lock is released and the archive may
// have changed by then. The file is set exactly when the message has an attachment.
struct DaInoltrare {
    json::object messaggio;
    std::vector<std::string> verso;
    std::optional<cripto::Bytes> file;
};

// Runs under the lock and does all the checks on the message before the first copy leaves, so a
// refusal here means nothing was forwarded.
DaInoltrare prepara(Sessione& s, const std::string& chat, const json::object& d) {
    DaInoltrare out{messaggio_della_chat(s, chat, stringa_di(d, "id")), conversazioni::stringhe(d.if_contains("a_chat")), {}};
    const json::object& m = out.messaggio;
    if (out.verso.empty() || out.verso.size() > max_chat_inoltro) throw ErroreChiamata("Scegli da 1 a 5 chat", 400);
    const json::object* allegato = allegati::di(m);
    // A view-once file is for one look only, not for passing on.
    if (stringa_di(m, "tipo") == "sistema" || vero_di(m, "eliminato") || (allegato && vero_di(*allegato, "una_volta")))
        throw ErroreChiamata("Questo messaggio non si può inoltrare", 400);
    if (allegato && vero_di(*allegato, "grande")) throw ErroreChiamata("I file grandi non si inoltrano: mandali di nuovo", 400);
    if (intero_di(m, "inoltri") > inoltri_per_una_chat && out.verso.size() > 1)
        throw ErroreChiamata("Questo messaggio è stato inoltrato molte volte: puoi inoltrarlo a una chat sola.", 400);
    if (allegato) {
        // Only a clear copy already on this device will do; an attachment that is not here is
        // refused, not fetched.
        const cripto::Bytes* chiaro = vero_di(*allegato, "locale") ? allegati::copia_locale(s, stringa_di(*allegato, "aid")) : nullptr;
        if (!chiaro) throw ErroreChiamata(allegati::non_disponibile, 400);
        out.file = *chiaro;
    }
    return out;
}

// Called without the lock. The attachment branch hands the core to allegati::invia, while the text
// branch takes the lock itself for each destination.
void inoltra_uno(Nucleo& n, const DaInoltrare& p, const std::string& destinazione) {
    const json::object& m = p.messaggio;
    const std::int64_t inoltri = intero_di(m, "inoltri") + 1;
    if (const json::object* a = allegati::di(m)) {
        allegati::Nuovo nuovo;
        nuovo.chat = destinazione;
        nuovo.tipo = stringa_di(*a, "tipo");
        nuovo.nome = stringa_di(*a, "nome");
        nuovo.mime = stringa_di(*a, "mime");
        // Copied and not moved, because the same prepared message serves every destination. The
        // optional can be read without a test since prepara fills it for each attachment.
        nuovo.dati = *p.file;
        nuovo.didascalia = stringa_di(m, "testo");
        // Copied only when present, so a file without a duration does not turn into one of length
        // 0.
        if (a->contains("durata")) nuovo.durata = intero_di(*a, "durata");
        nuovo.anteprima = stringa_di(*a, "anteprima");
        if (const auto* onda = a->if_contains("onda"); onda && onda->is_array()) nuovo.onda = onda->get_array();
        nuovo.inoltrato = true;
        nuovo.inoltri = inoltri;
        allegati::invia(n, std::move(nuovo));
        return;
    }
    n.con_blocco([&](Sessione& s) {
        OpzioniTesto o;
        o.inoltrato = true;
        o.inoltri = inoltri;
        // The archive calls this "extra" and the payload "x"; record_mio makes the opposite
        // change. Votes and reactions are not part of it, so the copy starts without them.
        if (const auto* x = m.if_contains("extra"); x && x->is_object()) o.x = x->get_object();
        invia_messaggio(s, destinazione, payload_testo(s, destinazione, stringa_di(m, "testo"), o));
    });
}

}  // namespace

std::string inoltra(Nucleo& n, const std::string& chat, const json::object& d) {
    return protetto([&]() -> json::value {
        // The lock is held only while the copies are made and is free again before the sends,
        // which can be slow.
        const DaInoltrare p = n.con_blocco([&](Sessione& s) { return prepara(s, chat, d); });
        json::array inoltrati;
        for (const auto& destinazione : p.verso) {
            // Each destination is tried on its own, and the answer lists just those that worked.
            // If one of three fails, two are returned with ok true.
            try {
                inoltra_uno(n, p, destinazione);
                inoltrati.emplace_back(destinazione);
            } catch (const ErroreChiamata&) {
                // the others still go
            }
        }
        // Only when every destination failed does the whole call become an error.
        if (inoltrati.empty()) throw ErroreChiamata("Inoltro non riuscito", 400);
        return json::object{{"ok", true}, {"inoltrati", std::move(inoltrati)}};
    });
}

}  // namespace messaggi
