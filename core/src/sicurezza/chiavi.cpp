/*
 * Remembers the identity key last shown by each account and reacts when another one appears.
 * controlla_chiave compares the key with `chiavi_note`, records it in `chiavi_viste`, saves, and
 * then writes the notice into the shared chats. A first key is stored without a notice.
 */
#include "sicurezza/chiavi.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/chat_gruppo.h"
#include "gruppi/righe_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"

namespace sicurezza {

namespace {

// A key seen again moves to the end, so the list holds distinct keys by latest appearance: A, B, A
// leaves B, A. A 17th distinct key drops the front one.
void nota_vista(std::vector<cripto::Bytes>& viste, cripto::ByteView chiave) {
    const auto uguale = [&](const cripto::Bytes& k) { return std::equal(k.begin(), k.end(), chiave.begin(), chiave.end()); };
    viste.erase(std::remove_if(viste.begin(), viste.end(), uguale), viste.end());
    viste.emplace_back(chiave.begin(), chiave.end());
    if (viste.size() > max_chiavi_viste) viste.erase(viste.begin());
}

// The chats the account is in: its one-to-one chat, and the groups it entered.
std::vector<std::string> chat_condivise(const archivio::StatoNucleo& st, const std::string& account) {
    // Ids are collected first, so the caller adds lines without iterating over `st.chat`.
    std::vector<std::string> out;
    for (const auto& [id, c] : st.chat) {
        const auto* chat = c.if_object();
        if (!chat) continue;
        const auto* ingressi = chat->if_contains("ingressi");
        const bool diretta = stringa_di(*chat, "tipo") == "diretta" && stringa_di(*chat, "contatto") == account;
        if (diretta || (ingressi && ingressi->is_object() && ingressi->get_object().contains(account))) out.emplace_back(id);
    }
    return out;
}

}  // namespace

void controlla_chiave(Sessione& s, const std::string& account, cripto::ByteView chiave) {
    auto& st = s.stato();
    if (chiave.empty() || account.empty() || account == st.id.value_or("")) return;
    auto nota = st.chiavi_note.find(account);
    const bool uguale = nota != st.chiavi_note.end() &&
                        std::equal(nota->second.begin(), nota->second.end(), chiave.begin(), chiave.end());
    if (uguale) return;
    nota_vista(st.chiavi_viste[account], chiave);
    // Must be read before the assignment below, which creates the entry.
    const bool prima_volta = nota == st.chiavi_note.end();
    st.chiavi_note[account] = cripto::Bytes(chiave.begin(), chiave.end());
    s.salva();
    if (prima_volta) return;
    const std::string riga = conversazioni::componi("Il codice di sicurezza di {} è cambiato (nuovo telefono o reinstallazione).",
                                                    {conversazioni::nome_mostrato(st, account)});
    for (const auto& id : chat_condivise(st, account)) {
        conversazioni::aggiungi_riga(s, id, riga);
        // A one-to-one chat has the contact's id as its own, so groups get the line but keep their
        // flags.
        if (id != account) continue;
        json::object& chat = *messaggi::trova_chat(st, id);
        chat["avviso_chiave"] = true;
        chat["verificato"] = false;
    }
}

}  // namespace sicurezza
