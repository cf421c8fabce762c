/*
 * Maps operation names to the functions that carry them out, through three constant tables: web
 * methods, methods of native hosts, and commands. A lookup scans one table for an exact name and
 * hands back a pointer to the matching row, or null. It runs nothing itself, so the caller makes
 * the call through the row's function pointer. The tables are independent, so one name may stand
 * in two of them with different functions and argument types.
 */
#include "nucleo/operazioni.h"

#include "contatti/blocchi.h"
#include "contatti/presenza.h"
#include "contatti/privacy.h"
#include "contatti/profilo.h"
#include "contatti/rubrica.h"
#include "contatti/servizi.h"
#include "sicurezza/verifica.h"

#include <algorithm>
#include <span>

#include "account/registrazione.h"
#include "allegati/invio_allegato.h"
#include "allegati/lettura_allegato.h"
#include "gruppi/community.h"
#include "gruppi/foto_gruppo.h"
#include "gruppi/gruppi.h"
#include "gruppi/impostazioni_gruppo.h"
#include "gruppi/inviti.h"
#include "dispositivi/approvazione.h"
#include "invio/anteprima_link.h"
#include "invio/azione.h"
#include "invio/comandi_invio.h"
#include "invio/programmati.h"
#include "dispositivi/codice_account.h"
#include "dispositivi/collegamento.h"
#include "dispositivi/completamento.h"
#include "dispositivi/elenco.h"
#include "messaggi/elenco_chat.h"
#include "messaggi/gestione_chat.h"
#include "grandi/comandi_grandi.h"
#include "nucleo/nucleo.h"
#include "sincronizzazione/sincronizza.h"
#include "trasporto/proxy.h"

namespace {

// Functions listed directly already have the signature of `esegui`; the first three rows need a
// lambda because a Nucleo member function does not convert to a plain function pointer. Those
// lambdas must stay free of captures, or the conversion no longer compiles. `comando` passes on
// arguments 0 and 1 as strings, while `stato` and `cancella_tutto` ignore theirs.
const VoceMetodo metodi[] = {
    {"stato", [](Nucleo& n, const Argomenti&) { return n.stato(); }},
    {"comando", [](Nucleo& n, const Argomenti& a) { return n.comando(a.stringa(0), a.stringa(1)); }},
    {"cancella_tutto", [](Nucleo& n, const Argomenti&) { return n.cancella_tutto(); }},
    {"elimina_account", registrazione::elimina_account},
    {"elenco_chat", messaggi::elenco_chat},
    {"messaggi", messaggi::messaggi},
    {"imposta_timer", messaggi::imposta_timer},
    {"apri_chat", conversazioni::apri_chat},
    {"crea_gruppo", conversazioni::crea_gruppo},
    {"aggiungi_membri", conversazioni::aggiungi_membri},
    {"rimuovi_membro", conversazioni::rimuovi_membro},
    {"esci_gruppo", conversazioni::esci_gruppo},
    {"membri", conversazioni::membri},
    {"imposta_foto_gruppo", conversazioni::imposta_foto_gruppo},
    {"invia_testo", messaggi::invia_testo},
    {"azione", messaggi::azione},
    {"scrivendo", messaggi::scrivendo},
    {"invia_allegato", allegati::invia_allegato},
    {"leggi_allegato", allegati::leggi_allegato},
    {"sincronizza", sincronizzazione::sincronizza},
    {"cerca", contatti::cerca},
    {"contatti", contatti::elenco_contatti},
    {"blocca", contatti::blocca},
    {"bloccati", contatti::bloccati},
    {"profilo_mio", contatti::profilo_mio},
    {"imposta_profilo", contatti::imposta_profilo},
    {"imposta_foto", contatti::imposta_foto},
    {"foto", contatti::foto},
    {"imposta_privacy", contatti::imposta_privacy},
    {"presenza", contatti::presenza},
    {"codice_verifica", sicurezza::codice_verifica},
    {"verifica_codice", sicurezza::verifica_codice},
};

// These names are not in `metodi`, so trova_metodo answers null for them. `numero_sicurezza` runs
// the same function that `metodi` lists as `codice_verifica`, so a change to that function reaches
// both names.
const VoceMetodo metodi_tipizzati_tabella[] = {
    {"prepara_verifica", registrazione::prepara_verifica},
    {"richiedi_codice", registrazione::richiedi_codice},
    {"conferma_codice", registrazione::conferma_codice},
    {"trova_rubrica", contatti::trova_rubrica},
    {"registra_push", contatti::registra_push},
    {"numero_sicurezza", sicurezza::codice_verifica},
};
// A view, not a copy: the array has static storage, so the span stays valid for as long as the
// program runs.
const std::span<const VoceMetodo> metodi_tipizzati{metodi_tipizzati_tabella};

// In each row exactly one of the two pointers is set, and the caller must see which before
// calling: `proxy_stato` has only `bloccato`, `proxy_prova` only `fuori`. The column also fixes
// the result type, json::value for the first and std::string for the second. `invia_testo` and
// `invia_allegato` are in `metodi` too, but with other functions, since commands take Dati rather
// than Argomenti.
const VoceComando comandi_tabella[] = {
    {"collega_inizia", collega::collega_inizia, nullptr},
    {"collega_attendi", nullptr, collega::collega_attendi},
    {"collega_annulla", collega::collega_annulla, nullptr},
    {"collega_leggi", collega::collega_leggi, nullptr},
    {"collega_approva", collega::collega_approva, nullptr},
    {"collega_nega", collega::collega_nega, nullptr},
    {"collega_completa", collega::collega_completa, nullptr},
    {"dispositivi", collega::dispositivi, nullptr},
    {"scollega", collega::scollega, nullptr},
    {"codice_account", collega::codice_account, nullptr},
    {"confronta_codice_account", collega::confronta_codice_account, nullptr},
    {"proxy_stato", trasporto::proxy_stato, nullptr},
    {"proxy_imposta", trasporto::proxy_imposta, nullptr},
    {"proxy_prova", nullptr, trasporto::proxy_prova},
    {"cambia_numero", registrazione::cambia_numero, nullptr},
    {"spazio", messaggi::spazio, nullptr},
    {"libera_spazio", messaggi::libera_spazio, nullptr},
    {"imposta_scarica", messaggi::imposta_scarica, nullptr},
    {"rete", messaggi::rete, nullptr},
    {"esporta_chat", messaggi::esporta_chat, nullptr},
    {"elimina_chat", messaggi::elimina_chat, nullptr},
    {"gruppo_info", conversazioni::gruppo_info, nullptr},
    {"gruppo_imposta", conversazioni::gruppo_imposta, nullptr},
    {"gruppo_admin", conversazioni::gruppo_admin, nullptr},
    {"invito_crea", conversazioni::invito_crea, nullptr},
    {"invito_revoca", conversazioni::invito_revoca, nullptr},
    {"invito_entra", conversazioni::invito_entra, nullptr},
    {"richiesta_decidi", conversazioni::richiesta_decidi, nullptr},
    {"community_crea", conversazioni::community_crea, nullptr},
    {"community_aggiungi", conversazioni::community_aggiungi, nullptr},
    {"canale_crea", conversazioni::canale_crea, nullptr},
    {"argomenti_attiva", conversazioni::argomenti_attiva, nullptr},
    {"argomento_nuovo", conversazioni::argomento_nuovo, nullptr},
    {"argomento_modifica", conversazioni::argomento_modifica, nullptr},
    {"argomento_elimina", conversazioni::argomento_elimina, nullptr},
    {"invia_testo", messaggi::invia_testo_comando, nullptr},
    {"invia_speciale", messaggi::invia_speciale, nullptr},
    {"vota", messaggi::vota, nullptr},
    {"posizione_agg", messaggi::posizione_agg, nullptr},
    {"fissa", messaggi::fissa, nullptr},
    {"programma", messaggi::programma, nullptr},
    {"programmati", messaggi::programmati, nullptr},
    {"programma_annulla", messaggi::programma_annulla, nullptr},
    {"programmati_invia", messaggi::programmati_invia, nullptr},
    {"anteprima_link", nullptr, messaggi::anteprima_link},
    {"invia_allegato", nullptr, allegati::invia_allegato_comando},
    {"segnala", contatti::segnala, nullptr},
    {"grande_inizia", nullptr, grandi::inizia},
    {"grande_pezzo", nullptr, grandi::pezzo},
    {"grande_fine", nullptr, grandi::fine},
    {"grande_stato", nullptr, grandi::stato},
    {"grande_annulla", nullptr, grandi::annulla},
    {"grandi_in_corso", nullptr, grandi::in_corso},
    {"grande_pezzo_scarica", nullptr, grandi::pezzo_scarica},
    {"grande_invia_file", nullptr, grandi::invia_file},
    {"grande_scarica", nullptr, grandi::scarica},
    {"grande_salva", nullptr, grandi::salva},
};
const std::span<const VoceComando> comandi{comandi_tabella};

// Works for both row types, since all it needs of `Voce` is a `nome` to compare.
template <class Voce>
const Voce* trova(std::span<const Voce> tabella, std::string_view nome) {
    // The whole name must match, case included. If a table listed a name twice, the earlier row
    // would win and the later one would never be reached.
    auto it = std::find_if(tabella.begin(), tabella.end(), [&](const Voce& v) { return v.nome == nome; });
    // The pointer leads into the static table, so it outlives the call and is not the caller's to
    // free. No match, as for an empty name, gives null rather than an exception.
    return it == tabella.end() ? nullptr : &*it;
}

}  // namespace

// `metodi` is a plain array, and template deduction does not convert an array to a span, so the
// span is spelled out here; the other two lookups pass one already.
const VoceMetodo* trova_metodo(std::string_view nome) { return trova(std::span<const VoceMetodo>(metodi), nome); }
const VoceMetodo* trova_metodo_tipizzato(std::string_view nome) { return trova(metodi_tipizzati, nome); }
// For example, `proxy_prova` gives a row whose `bloccato` is null, while trova_metodo finds
// nothing under that name.
const VoceComando* trova_comando(std::string_view nome) { return trova(comandi, nome); }
