/*
 * Answers, from the stored state alone, who counts as a contact and whether an account may see one
 * of my fields. The decision is made in ammesso, which refuses blocked accounts first, then picks
 * the field's mode and list and leaves the rest to e_contatto, ha_diretta and in_elenco. Nothing
 * here changes the state, so the order of calls does not matter.
 */
#include "contatti/regole.h"

#include <algorithm>
#include <array>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "messaggi/archivio_chat.h"
#include "profilo_mls/identita_mls.h"

namespace contatti {

namespace {

// The position is the rank apertura returns, so "solo" is 1 and "contatti" is 3. Moving or
// inserting an entry shifts the ranks callers compare.
constexpr std::array modi = {"nessuno", "solo", "contatti_tranne", "contatti", "tutti"};

// The key and the "contatto" field must both equal the account, otherwise null. The pointer leads
// into `stato` and lasts only as long as that chat entry stays in place.
const json::object* diretta_di(const archivio::StatoNucleo& stato, const std::string& account) {
    const auto* v = stato.chat.if_contains(account);
    const auto* chat = v ? v->if_object() : nullptr;
    return chat && stringa_di(*chat, "tipo") == "diretta" && stringa_di(*chat, "contatto") == account ? chat : nullptr;
}

}  // namespace

std::string impronta_numero(std::string_view numero) {
    return cripto::to_hex(cripto::sha256(cripto::as_bytes("orvena-chat/numero/v1|" + std::string(numero))));
}

std::optional<std::string> nome_utente(std::string_view testo) {
    while (!testo.empty() && testo.front() == '@') testo.remove_prefix(1);
    // Measured after the "@" signs are gone: "@ab" is refused, while "@Anna.B" passes and comes
    // out as "anna.b".
    if (testo.size() < 3 || testo.size() > 32) return std::nullopt;
    std::string out;
    for (const char c : testo) {
        const bool ammesso = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        if (!ammesso) return std::nullopt;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

std::vector<std::string> dirette(const archivio::StatoNucleo& stato) {
    std::vector<std::string> out;
    for (const auto& [id, c] : stato.chat) {
        const std::string account(id);
        if (identita::account_valido(account) && diretta_di(stato, account)) out.push_back(account);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool in_elenco(const std::vector<std::string>& elenco, const std::string& account) {
    return std::find(elenco.begin(), elenco.end(), account) != elenco.end();
}

bool ha_diretta(const archivio::StatoNucleo& stato, const std::string& account) { return diretta_di(stato, account) != nullptr; }

// Someone who has only written to me is not a contact: without an address-book entry, one message
// of mine that is not a notice is needed.
bool e_contatto(const archivio::StatoNucleo& stato, const std::string& account) {
    if (stato.rubrica.contains(account)) return true;
    const json::object* chat = diretta_di(stato, account);
    const auto* lista = chat ? chat->if_contains("messaggi") : nullptr;
    if (!lista || !lista->is_array()) return false;
    return std::any_of(lista->get_array().begin(), lista->get_array().end(), [](const json::value& v) {
        const auto* m = v.if_object();
        return m && messaggi::vero_di(*m, "mio") && stringa_di(*m, "tipo") != "sistema";
    });
}

bool ammesso(const archivio::StatoNucleo& stato, const std::string& account, std::string_view campo) {
    if (stato.bloccati.contains(account)) return false;
    const auto& p = stato.privacy;
    // A field other than "foto" and "info" follows the `ultimo` settings.
    const std::string& modo = campo == "foto" ? p.foto : campo == "info" ? p.info : p.ultimo;
    const auto& lista = campo == "foto" ? p.foto_lista : campo == "info" ? p.info_lista : p.ultimo_lista;
    if (modo == "tutti") return true;
    if (modo == "contatti") return e_contatto(stato, account);
    // With A on the list, contact A is refused, contact B is allowed, and a stranger is refused
    // although the list does not name them.
    if (modo == "contatti_tranne") return e_contatto(stato, account) && !in_elenco(lista, account);
    // Being listed is not enough here: the one-to-one chat must exist too, though it may hold no
    // message of mine.
    if (modo == "solo") return in_elenco(lista, account) && ha_diretta(stato, account);
    // "nessuno" ends here, and so does an unknown mode, which therefore shows nothing.
    return false;
}

bool modo_valido(std::string_view modo) { return apertura(modo) >= 0; }

bool modo_gruppi_valido(std::string_view modo) { return modo == "tutti" || modo == "contatti" || modo == "contatti_tranne"; }

int apertura(std::string_view modo) {
    for (std::size_t i = 0; i < modi.size(); ++i)
        if (modo == modi[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace contatti
