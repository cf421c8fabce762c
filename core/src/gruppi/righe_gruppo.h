// The system lines of conversations and groups, and the lines a settings change makes.
// "{}" stands for a name.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace conversazioni {

namespace righe {
inline constexpr const char* gruppo_creato = "Hai creato il gruppo. I messaggi sono cifrati end-to-end per tutti i membri.";
inline constexpr const char* community_creata =
    "Hai creato la community. Qui scrivono solo gli amministratori: è il gruppo degli annunci.";
inline constexpr const char* canale_creato =
    "Hai creato il canale. Scrivono solo gli amministratori; gli iscritti entrano con il link e non si vedono tra loro.";
inline constexpr const char* hai_aggiunto = "Hai aggiunto {}.";
inline constexpr const char* entrato = "{} è entrato nel gruppo.";
inline constexpr const char* entrato_con_link = "{} è entrato con il link d'invito.";
inline constexpr const char* non_fa_piu_parte = "{} non fa più parte del gruppo.";
inline constexpr const char* sei_uscito = "Sei uscito dal gruppo.";
inline constexpr const char* uscito = "{} è uscito dal gruppo.";
inline constexpr const char* ora_admin = "{} ora è amministratore.";
inline constexpr const char* non_piu_admin = "{} non è più amministratore.";
inline constexpr const char* nome_cambiato = "{} ha cambiato il nome del gruppo in «{}».";
inline constexpr const char* foto_cambiata = "{} ha cambiato la foto del gruppo.";
inline constexpr const char* foto_cambiata_da_te = "Hai cambiato la foto del gruppo.";
inline constexpr const char* messaggio_fissato = "{} ha fissato un messaggio.";
inline constexpr const char* chiede_di_entrare = "{} chiede di entrare nel gruppo";
inline constexpr const char* rientrato = "{} è rientrato nel gruppo dopo aver ripristinato il backup.";
inline constexpr const char* contatto_ripristinato = "{} ha ripristinato le chat da un backup su un nuovo telefono.";
inline constexpr const char* rientro_chiesto =
    "Chat ripristinata dal backup. Ho chiesto agli altri membri di riaggiungerti: torni a scrivere appena uno di "
    "loro apre Orvena Chat.";
inline constexpr const char* rientro_impossibile =
    "Chat ripristinata dal backup. Per scrivere di nuovo in questo gruppo chiedi a un amministratore di aggiungerti.";
inline constexpr const char* invito_privato = "Ti invito nel gruppo «{}»: {}";
}  // namespace righe

// Each "{}" of `modello` in turn replaced by the next of `valori`.
std::string componi(std::string_view modello, const std::vector<std::string>& valori);

// The slow-mode interval: "45 secondi", "1 minuto", "5 minuti", "1 ora", "3 ore".
std::string intervallo_lento(std::int64_t secondi);

// The lines a received settings change makes, `chi` having made it: one per setting
// that differs between `prima` and `dopo` (chat records), in the order of the settings.
// Each new admin gets its line by name; an empty name is the user ("Sei ...").
std::vector<std::string> righe_impostazioni(const std::string& chi, const boost::json::object& prima,
                                            const boost::json::object& dopo,
                                            const std::vector<std::string>& nomi_nuovi_admin);

}  // namespace conversazioni
