#include "sincronizzazione/elemento.h"

#include "contatti/presenza.h"
#include "contatti/profilo.h"
#include "gruppi/ricezione_gruppo.h"
#include "profilo_mls/identita_mls.h"
#include "sicurezza/chiavi.h"

namespace sincronizzazione {

Elemento applica_elemento(Sessione& s, std::string_view dati_base64) {
    Elemento e{conversazioni::ricevi(s, dati_base64), {}, {}};
    // Every sender's key and every newcomer's is checked against the one first seen.
    sicurezza::controlla_chiave(s, e.ricevuto.mittente, e.ricevuto.chiave_mittente);
    for (const auto& m : e.ricevuto.aggiunti)
        if (auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma)) sicurezza::controlla_chiave(s, letto->account, letto->chiave_account);
    if (e.ricevuto.tipo != messaggi::Ricevuto::Tipo::applicazione) return e;
    // One item that cannot be applied never stops the others.
    try {
        if (contatti::applica_profilo(s, e.ricevuto) || contatti::applica_presenza(s, e.ricevuto)) return e;
        if (chiamate::e_segnale(e.ricevuto)) {
            e.chiamata = chiamate::applica_segnale(s, e.ricevuto);
            return e;
        }
        e.messaggio = messaggi::applica_messaggio(s, e.ricevuto);
    } catch (const std::exception&) {
    }
    return e;
}

}  // namespace sincronizzazione
