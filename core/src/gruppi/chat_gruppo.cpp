/*
 * Opens a chat together with its MLS group for the group operations, and keeps the small string
 * lists and system lines in the chat's record. An opened ChatGruppo holds the group, the member
 * order and the user as they were at opening, while the record is looked up again in the session
 * at each use. Rights are therefore judged on the current record but on the order taken at
 * opening. Changes stay in the session's state until someone saves; of the functions here, only
 * leaving a group calls the save itself.
 */
#include "gruppi/chat_gruppo.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/righe_gruppo.h"
#include "cripto/encoding.h"
#include "mls/memoria.h"
#include "vari/testo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"

namespace conversazioni {

// Looked up by id each time instead of keeping a pointer, so a chat that has gone since opening
// gives a 404 and not a dangling reference.
json::object& ChatGruppo::chat(Sessione& s) const {
    auto* c = messaggi::trova_chat(s.stato(), id);
    if (!c) throw ErroreChiamata(messaggi::chat_non_trovata, 404);
    return *c;
}

bool ChatGruppo::admin(Sessione& s) const { return e_admin(chat(s), ordine, io); }

void ChatGruppo::richiedi(Sessione& s, Diritto diritto, const char* testo) const {
    if (!ha_diritto(chat(s), ordine, io, diritto)) throw ErroreChiamata(testo, 400);
}

// The checks run from cheap to costly: the record, then its kind, and only then the loading of the
// group.
ChatGruppo apri_chat_gruppo(Sessione& s, const std::string& chat_id, const char* mancante, bool solo_gruppi) {
    const json::object* chat = messaggi::trova_chat(s.stato(), chat_id);
    if (!chat) throw ErroreChiamata(mancante, 404);
    if (solo_gruppi && !e_gruppo(*chat)) throw ErroreChiamata(non_e_gruppo, 400);
    auto gruppo = messaggi::gruppo_della_chat(s, *chat);
    if (!gruppo) throw ErroreChiamata(messaggi::fuori_dalla_chat, 400);
    chat = messaggi::trova_chat(s.stato(), chat_id);  // loading may have settled a pending commit
    auto ordine = ordine_membri(*chat, *gruppo);
    // Order and id are read from the group before the return moves it away.
    std::string gid = cripto::to_hex(gruppo->group_id());
    return ChatGruppo{chat_id, std::move(*gruppo), std::move(ordine), s.stato().id.value_or(""), std::move(gid)};
}

std::string id_chat_gruppo(const std::string& gid) { return "g:" + gid; }

std::string nome_mostrato(const archivio::StatoNucleo& stato, const std::string& account) {
    std::string nome = messaggi::nome_di(stato, account);
    if (nome.empty())
        if (const auto* v = stato.chat.if_contains(account); v && v->is_object()) nome = stringa_di(v->get_object(), "nome");
    return nome.empty() ? "Utente " + account.substr(0, 6) : nome;
}

// An unknown chat is left alone, with nothing saved. Otherwise the ids are retired one by one, the
// current list is emptied, and a single save at the end covers the lists, the dropped posts and
// the line.
void lascia(Sessione& s, const std::string& chat_id, bool uscito) {
    json::object* chat = messaggi::trova_chat(s.stato(), chat_id);
    if (!chat) return;
    for (const auto& gid : stringhe(chat->if_contains("gruppi"))) {
        segna(*chat, "gruppi_lasciati", gid);
        // Only an id that passes the hex check is decoded; any other is still listed as left and
        // loses its queued posts.
        if (testo::esadecimale(gid, 34)) mls::cancella_gruppo(s.mls(), cripto::from_hex(gid));
        s.stato().invii_gruppo.erase(gid);
    }
    (*chat)["gruppi"] = json::array{};
    if (uscito) aggiungi_riga(s, chat_id, righe::sei_uscito);
    s.salva();
}

// The empty-sender test matters when the record names nobody in aggiunto_da: two empty strings
// would otherwise match.
bool e_esordio(const json::object& chat, const std::string& mittente) {
    return messaggi::vero_di(chat, "nuovo_arrivato") && !mittente.empty() && mittente == stringa_di(chat, "aggiunto_da");
}

void aggiungi_riga(Sessione& s, const std::string& chat_id, const std::string& testo) {
    messaggi::memorizza(s, chat_id,
                        messaggi::riga_di_sistema(messaggi::nuovo_id(s.nucleo().casuale()), testo,
                                                  s.nucleo().orologio().adesso_ms()));
}

std::vector<std::string> stringhe(const json::value* v) {
    std::vector<std::string> out;
    if (v && v->is_array())
        for (const auto& x : v->get_array())
            if (x.is_string()) out.emplace_back(x.get_string());
    return out;
}

json::array come_array(const std::vector<std::string>& v) {
    json::array out;
    for (const auto& x : v) out.emplace_back(x);
    return out;
}

// Rewrites the whole list, creating it when missing and dropping entries that are not strings.
// Adding "b" to ["a"] gives ["a","b"], and adding it again changes nothing; removing an absent
// value is harmless too.
void segna(json::object& chat, const char* campo, const std::string& valore, bool togli) {
    auto lista = stringhe(chat.if_contains(campo));
    const auto it = std::find(lista.begin(), lista.end(), valore);
    if (togli && it != lista.end()) lista.erase(it);
    if (!togli && it == lista.end()) lista.push_back(valore);
    chat[campo] = come_array(lista);
}

bool segnato(const json::object& chat, const char* campo, const std::string& valore) {
    const auto lista = stringhe(chat.if_contains(campo));
    return std::find(lista.begin(), lista.end(), valore) != lista.end();
}

}  // namespace conversazioni
