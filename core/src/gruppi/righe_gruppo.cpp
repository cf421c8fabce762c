/*
 * Words a group settings change as Italian system lines. righe_impostazioni compares the chat
 * record before and after, picks a template for each difference and fills it through componi,
 * while intervallo_lento puts the slow-mode interval into words. The records are only read, and
 * the lines go back to the caller in a fixed order.
 */
#include "gruppi/righe_gruppo.h"

#include <boost/json.hpp>

#include "messaggi/archivio_chat.h"

namespace conversazioni {
namespace {

namespace json = boost::json;
using messaggi::intero_di;
using messaggi::vero_di;

// A yes/no setting with its lines when turned on and off.
struct RigheInterruttore {
    const char* campo;
    const char* acceso;
    const char* spento;
};

// The order of the rows is the order of the lines. In the first three rows "on" restricts members,
// while in membri_aggiungono it gives them a right. Each text holds one "{}", for whoever made the
// change.
constexpr RigheInterruttore interruttori[] = {
    {"solo_admin_scrivono", "{} ha impostato: solo gli amministratori possono scrivere.",
     "{} ha impostato: tutti possono scrivere."},
    {"solo_admin_info", "{} ha impostato: solo gli amministratori cambiano nome, foto e descrizione.",
     "{} ha impostato: tutti possono cambiare le info del gruppo."},
    {"solo_admin_media", "{} ha impostato: foto, video, file e sondaggi solo dagli amministratori.",
     "{} ha impostato: tutti possono mandare foto, video, file e sondaggi."},
    {"membri_aggiungono", "{} ha impostato: anche i membri possono aggiungere persone.",
     "{} ha impostato: solo gli amministratori aggiungono persone."},
};

std::string unita(std::int64_t n, const char* una, const char* molte) {
    return n == 1 ? std::string("1 ") + una : std::to_string(n) + " " + molte;
}

}  // namespace

std::string componi(std::string_view modello, const std::vector<std::string>& valori) {
    std::string out;
    std::size_t usati = 0;
    for (std::size_t i = 0; i < modello.size(); ++i) {
        // A "{}" with no value left is copied as it stands. Inserted values are not scanned again,
        // so a name that itself contains "{}" stays intact.
        if (modello.compare(i, 2, "{}") == 0 && usati < valori.size()) {
            out += valori[usati++];
            ++i;
        } else {
            out += modello[i];
        }
    }
    return out;
}

// Division drops the remainder: 90 gives "1 minuto" and 7200 gives "2 ore".
std::string intervallo_lento(std::int64_t secondi) {
    if (secondi < 60) return std::to_string(secondi) + " secondi";
    if (secondi < 3600) return unita(secondi / 60, "minuto", "minuti");
    return unita(secondi / 3600, "ora", "ore");
}

std::vector<std::string> righe_impostazioni(const std::string& chi, const json::object& prima, const json::object& dopo,
                                            const std::vector<std::string>& nomi_nuovi_admin) {
    std::vector<std::string> out;
    if (stringa_di(prima, "descrizione") != stringa_di(dopo, "descrizione"))
        out.push_back(componi("{} ha cambiato la descrizione del gruppo.", {chi}));
    for (const auto& i : interruttori)
        if (vero_di(prima, i.campo) != vero_di(dopo, i.campo))
            out.push_back(componi(vero_di(dopo, i.campo) ? i.acceso : i.spento, {chi}));
    // Going from 30 to 300 counts as turning slow mode on again, with "5 minuti"; a new value of
    // zero gives the "off" line.
    if (const auto lento = intero_di(dopo, "lento"); lento != intero_di(prima, "lento"))
        out.push_back(lento > 0 ? componi("{} ha attivato la modalità lenta: un messaggio ogni {}.", {chi, intervallo_lento(lento)})
                                : componi("{} ha spento la modalità lenta.", {chi}));
    // New admins are worked out by the caller; they are not compared here.
    for (const auto& nome : nomi_nuovi_admin)
        out.push_back((nome.empty() ? std::string("Sei") : nome + " è") + " ora amministratore.");
    return out;
}

}  // namespace conversazioni
