/*
 * Holds queue items whose group is not yet held, in a list inside the saved session state.
 * `conserva` appends an item and evicts from the front to stay within the limits; `riprendi` sorts
 * the list into expired, still waiting and ready, then applies the ready ones. Appending at the
 * back and reading from the front is what keeps arrival order.
 */
#include "sincronizzazione/in_attesa.h"

#include <boost/json.hpp>
#include <map>

#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_mls.h"
#include "vari/testo.h"

namespace sincronizzazione {

void conserva(Sessione& s, const std::string& gruppo, std::string_view dati) {
    if (gruppo.empty() || dati.size() > max_byte_elemento) return;
    auto& lista = s.stato().in_attesa_welcome;
    // The oldest go first: a flood of items for groups never joined stays bounded.
    const auto dimensione = [](const json::value& v) { return v.is_object() ? stringa_di(v.get_object(), "dati").size() : 0; };
    // The count starts with the new item's own size, so the loop makes room for it too: with 32
    // items of 512 KiB kept, a 33rd of that size drops one.
    std::size_t byte = dati.size();
    for (const auto& v : lista) byte += dimensione(v);
    while (!lista.empty() && (lista.size() >= max_in_attesa || byte > max_byte_in_attesa)) {
        byte -= dimensione(lista.front());
        lista.erase(lista.begin());
    }
    lista.push_back(json::object{{"gruppo", gruppo}, {"dati", dati}, {"arrivo", s.nucleo().orologio().adesso_ms()}});
    s.salva();
}

std::vector<Elemento> riprendi(Sessione& s) {
    std::vector<Elemento> out;
    auto& lista = s.stato().in_attesa_welcome;
    if (lista.empty()) return out;
    const std::int64_t adesso = s.nucleo().orologio().adesso_ms();
    json::array resto;
    json::array da_applicare;
    std::map<std::string, bool> tenuti;  // a group is loaded once, however many items wait on it
    for (auto& v : lista) {
        const auto* o = v.if_object();
        // An entry that is not an object is dropped here together with the expired ones.
        if (!o || messaggi::intero_di(*o, "arrivo") + durata_attesa_ms <= adesso) continue;
        const std::string gruppo = stringa_di(*o, "gruppo");
        auto [voce, nuova] = tenuti.try_emplace(gruppo, false);
        if (nuova) {
            try {
                // A malformed id or a load that throws leaves the flag false: the item goes back
                // to waiting until it expires.
                voce->second = testo::esadecimale(gruppo, 34) && gruppi_mls::carica(s, cripto::from_hex(gruppo)).has_value();
            } catch (const std::exception&) {
            }
        }
        (voce->second ? da_applicare : resto).push_back(std::move(v));
    }
    // The waiting items are put back before the ready ones are applied, so `lista` holds no
    // moved-from entries while `applica_elemento` works on the session.
    lista = std::move(resto);
    for (const auto& v : da_applicare) out.push_back(applica_elemento(s, stringa_di(v.get_object(), "dati")));
    s.salva();
    return out;
}

}  // namespace sincronizzazione
