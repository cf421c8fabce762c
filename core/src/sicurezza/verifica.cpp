/*
 * Shows the safety number of a one-to-one chat and checks a scanned QR against it. Both entry
 * points run inside `bloccato` and go through calcola, which builds the code from the keys held at
 * that moment, so nothing computed earlier is reused. Only a match changes the state.
 */
#include "sicurezza/verifica.h"

#include <boost/json.hpp>

#include "gruppi/chat_gruppo.h"
#include "gruppi/righe_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "sicurezza/numero_sicurezza.h"
#include "vari/testo.h"

namespace sicurezza {

namespace {

struct Codice {
    std::string contatto;
    std::string numero;
    std::string qr;
};

// Throws 404 for an unknown chat, and 400 for a chat that is not one-to-one or when either side's
// key is missing; callers can therefore dereference the chat afterwards.
Codice calcola(Sessione& s, const std::string& chat_id) {
    const auto& st = s.stato();
    const json::object* chat = messaggi::trova_chat(std::as_const(s.stato()), chat_id);
    if (!chat) throw ErroreChiamata(messaggi::chat_non_trovata, 404);
    if (stringa_di(*chat, "tipo") != "diretta") throw ErroreChiamata(solo_a_due, 400);
    const std::string contatto = stringa_di(*chat, "contatto");
    const auto sua = st.chiavi_note.find(contatto);
    const auto& mia = identita::chiave_account(st);
    if (sua == st.chiavi_note.end() || !mia) throw ErroreChiamata("chiave del contatto non nota", 400);
    const std::string numero = sicurezza::numero(meta_numero(st.id.value_or(""), *mia), meta_numero(contatto, sua->second));
    return {contatto, numero, testo_qr(numero)};
}

json::value risposta_codice(Sessione& s, const std::string& chat_id) {
    const Codice c = calcola(s, chat_id);
    const auto viste = s.stato().chiavi_viste.find(c.contatto);
    // With no list of seen keys the count is 1, because calcola has already found one known key
    // for the contact.
    return json::object{{"numero", c.numero},
                        {"qr", c.qr},
                        {"verificato", messaggi::vero_di(*messaggi::trova_chat(std::as_const(s.stato()), chat_id), "verificato")},
                        {"chiaviViste", viste == s.stato().chiavi_viste.end() ? 1 : static_cast<std::int64_t>(viste->second.size())}};
}

}  // namespace

std::string codice_verifica(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) { return risposta_codice(s, a.stringa(0)); });
}

std::string verifica_codice(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::string chat_id = a.stringa(0);
        const Codice c = calcola(s, chat_id);
        // Both sides derive the same text, since the halves are sorted. If the contact's stored
        // key changed after the code was displayed, the old QR no longer matches; the chat then
        // stays as it was.
        if (testo::spazi_tolti(a.stringa(1)) != c.qr) return json::object{{"coincide", false}};
        json::object& chat = *messaggi::trova_chat(s.stato(), chat_id);
        chat["verificato"] = true;
        // Verifying the present key also settles the warning that a key change left on the chat.
        chat.erase("avviso_chiave");
        conversazioni::aggiungi_riga(s, chat_id, conversazioni::componi("Hai verificato il codice di sicurezza di {}.",
                                                                        {conversazioni::nome_mostrato(s.stato(), c.contatto)}));
        s.salva();
        return json::object{{"coincide", true}};
    });
}

}  // namespace sicurezza
