/*
 * Runs an action on a chat or on the account, chosen by the name in field "a" of the request.
 * azione reads the chat id and the JSON fields, hands "allegato" and "inoltra" to their own
 * functions, and looks up every other name in a table while holding the session through
 * n.bloccato. The two lookup helpers at the end give actions the stored chat or message, or stop
 * them with a 404.
 */
#include "invio/azione.h"

#include <algorithm>
#include <boost/json.hpp>
#include <span>

#include "allegati/invio_allegato.h"
#include "chiamate/azioni.h"
#include "contatti/servizi.h"
#include "gruppi/impostazioni_gruppo.h"
#include "invio/ricerca.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"

namespace messaggi {
namespace {

// One row of the table. Rows whose senza_chat is false have their chat checked by azione before
// esegui runs; the others receive the chat id unchecked, and it may be empty.
struct VoceAzione {
    std::string_view nome;
    Azione esegui;
    bool senza_chat;  // works on the account, not on one chat
};

// Topics are the groups' own commands, reached here with the chat and the action's fields.
template <json::value (*comando)(Sessione&, const Dati&)>
json::value argomenti(Sessione& s, const std::string& chat, const json::object& d) {
    // The fields are copied because the caller's object is const. Setting "chat" afterwards means
    // the chat given to the action replaces any "chat" among the fields. The result is serialized
    // because a Dati is built from JSON text here.
    json::object dati = d;
    dati["chat"] = chat;
    return comando(s, Dati(json::serialize(dati)));
}

// The search stops at the first match, so a second row with the same name would never run. A new
// action that works on one chat should carry false, which spares it the check for a missing chat.
const VoceAzione azioni_tabella[] = {
    {"testo", az_testo, false},
    {"reazione", az_reazione, false},
    {"elimina_me", az_elimina_me, false},
    {"elimina_tutti", az_elimina_tutti, false},
    {"modifica", az_modifica, false},
    {"stella", az_stella, false},
    {"ascoltato", az_ascoltato, false},
    {"info", az_info, false},
    {"stellati", az_stellati, true},
    {"fissa", az_fissa_chat, false},
    {"silenzia", az_silenzia, false},
    {"archivia", az_archivia, false},
    {"non_letta", az_non_letta, false},
    {"preferita", az_preferita, false},
    {"blocca_chat", az_blocca_chat, false},
    {"codice_bloccate", az_codice_bloccate, true},
    {"nascondi_bloccate", az_nascondi_bloccate, true},
    {"prova_codice", az_prova_codice, true},
    {"sfondo", az_sfondo, false},
    {"foto_sfondo", az_foto_sfondo, false},
    {"suono", az_suono, false},
    {"svuota", az_svuota, false},
    {"salvati", az_salvati, true},
    {"lista_salva", az_lista_salva, true},
    {"lista_elimina", az_lista_elimina, true},
    {"cerca", az_cerca, true},
    {"media", az_media, false},
    {"gruppi_comuni", az_gruppi_comuni, false},
    {"argomenti_attiva", argomenti<conversazioni::argomenti_attiva>, false},
    {"argomento_nuovo", argomenti<conversazioni::argomento_nuovo>, false},
    {"argomento_modifica", argomenti<conversazioni::argomento_modifica>, false},
    {"argomento_elimina", argomenti<conversazioni::argomento_elimina>, false},
    {"accetta_invito", contatti::az_accetta_invito, true},
    {"inviti", contatti::az_inviti, true},
    {"drive_codice", contatti::az_drive_codice, true},
    {"social_codice", contatti::az_social_codice, true},
    {"chiama", chiamate::az_chiama, false},
    {"rispondi", chiamate::az_rispondi, false},
    {"rifiuta", chiamate::az_rifiuta, false},
    {"occupato", chiamate::az_occupato, false},
    {"fine_chiamata", chiamate::az_fine_chiamata, true},  // empty chat for a link call
    {"in_corso", chiamate::az_in_corso, true},
    {"chiave_chiamata", chiamate::az_chiave_chiamata, false},
    {"token_chiamata", chiamate::az_token_chiamata, true},
    {"link_chiamata", chiamate::az_link_chiamata, true},
    {"entra_link", chiamate::az_entra_link, true},
    {"chiamate_attese", chiamate::az_chiamate_attese, true},
    {"chiudi_aperte", chiamate::az_chiudi_aperte, true},
    {"registro", chiamate::az_registro, true},
    {"registro_cancella", chiamate::az_registro_cancella, true},
    {"nomi", chiamate::az_nomi, true},
};

}  // namespace

// The reference leads to the stored chat itself, not a copy, so changes made through it are
// changes to the session's state.
json::object& chat_esistente(Sessione& s, const std::string& chat) {
    json::object* c = trova_chat(s.stato(), chat);
    if (!c) throw ErroreChiamata(chat_non_trovata, 404);
    return *c;
}

json::object& messaggio_della_chat(Sessione& s, const std::string& chat, const std::string& id) {
    json::object& c = chat_esistente(s, chat);
    // A malformed id becomes -1 without a search and ends in the same 404 as an unknown one. The
    // negative case has to be caught before the cast below, which would turn -1 into a huge index.
    const auto i = id_valido(id) ? indice_messaggio(c, id) : -1;
    if (i < 0) throw ErroreChiamata(messaggio_non_trovato, 404);
    return messaggi_di(c)[static_cast<std::size_t>(i)].as_object();
}

std::string azione(Nucleo& n, const Argomenti& a) {
    const std::string chat = a.stringa(0);
    const Dati dati(a.stringa(1));
    // Stands in when the request is not a JSON object, so that d always refers to one. It has to
    // outlive d, which may be bound to it.
    const json::object vuoto;
    const json::object& d = dati.valore().is_object() ? dati.valore().get_object() : vuoto;
    const std::string nome = stringa_di(d, "a");
    // These two are dispatched before n.bloccato because they take the lock themselves, only
    // around parts of their work.
    if (nome == "allegato") return allegati::azione_allegato(n, chat, d);
    if (nome == "inoltra") return inoltra(n, chat, d);
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::span<const VoceAzione> tabella(azioni_tabella);
        const auto it = std::find_if(tabella.begin(), tabella.end(), [&](const VoceAzione& v) { return v.nome == nome; });
        if (it == tabella.end()) throw ErroreChiamata("azione non valida", 400);
        // The name is checked before the chat: an unknown action on a missing chat gives 400,
        // while "stella" on a missing chat gives 404 and az_stella is not called.
        if (!it->senza_chat) chat_esistente(s, chat);
        return it->esegui(s, chat, d);
    });
}

}  // namespace messaggi
