/*
 * Builds short Italian display texts from a message's JSON fields and from timer values. anteprima
 * tests the states that hide content first, then the attachment type, and falls back to the text
 * or the file name; riga_timer builds its sentence on durata_timer. The functions keep no state.
 */
#include "messaggi/testi.h"

#include <boost/json.hpp>

#include "messaggi/archivio_chat.h"

namespace messaggi {
namespace {

// " (m:ss)" when the duration is known.
std::string durata_tra_parentesi(const json::object& allegato) {
    // Milliseconds are cut to whole seconds: 65900 gives " (1:05)". Minutes do not roll over into
    // hours, so 3600000 gives " (60:00)".
    const std::int64_t ms = intero_di(allegato, "durata");
    if (ms <= 0) return "";
    const std::int64_t s = ms / 1000;
    const std::int64_t secondi = s % 60;
    return " (" + std::to_string(s / 60) + ":" + (secondi < 10 ? "0" : "") + std::to_string(secondi) + ")";
}

std::string con_didascalia(const char* icona, const std::string& didascalia, const char* altrimenti) {
    return std::string(icona) + " " + (didascalia.empty() ? altrimenti : didascalia);
}

}  // namespace

std::string anteprima(const json::object& m) {
    if (vero_di(m, "eliminato")) return "🚫 Messaggio eliminato";
    const auto* v = m.if_contains("allegato");
    const std::string testo = stringa_di(m, "testo");
    if (!v || !v->is_object()) return testo;
    const auto& a = v->get_object();
    const std::string tipo = stringa_di(a, "tipo");
    // Tested before the types below so that the caption of a view-once photo or video never shows
    // in the preview.
    if (vero_di(a, "una_volta")) return tipo == "video" ? "⏱ Video (una volta)" : "⏱ Foto (una volta)";
    if (tipo == "adesivo") return "☺ Adesivo";
    if (tipo == "gif") return "GIF";
    if (tipo == "foto") return con_didascalia("📷", testo, "Foto");
    if (tipo == "video") return con_didascalia("🎥", testo, "Video");
    if (tipo == "tondo") return "📹 Videomessaggio" + durata_tra_parentesi(a);
    if (tipo == "vocale") return "🎤 Messaggio vocale" + durata_tra_parentesi(a);
    // Any type not matched above is shown as a file, by name; its caption is not used.
    return "📄 " + stringa_di(a, "nome");
}

std::string durata_timer(std::int64_t s) {
    if (s < 60) return std::to_string(s) + (s == 1 ? " secondo" : " secondi");
    // The largest unit that divides exactly wins, so days must be tried before hours: 172800 is "2
    // giorni", while 90000 is no whole number of days and becomes "25 ore".
    if (s % 86400 == 0) return std::to_string(s / 86400) + (s == 86400 ? " giorno" : " giorni");
    if (s % 3600 == 0) return std::to_string(s / 3600) + (s == 3600 ? " ora" : " ore");
    return std::to_string(s / 60) + " minuti";
}

std::string riga_timer(const std::string& chi, std::int64_t secondi) {
    // Zero seconds means the timer is off and has its own sentence, so durata_timer is not asked
    // for it.
    if (chi.empty())
        return secondi == 0 ? "Hai disattivato i messaggi a tempo."
                            : "Hai attivato i messaggi a tempo: " + durata_timer(secondi) + ".";
    return secondi == 0 ? chi + " ha disattivato i messaggi a tempo."
                        : chi + " ha attivato i messaggi a tempo: " + durata_timer(secondi) + ".";
}

}  // namespace messaggi
