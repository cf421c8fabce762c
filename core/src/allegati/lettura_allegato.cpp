/*
 * Answers a read in at most two passes under the archive lock, with any download between them and
 * outside it. The first pass either replies from the clear copy or copies out the record and
 * token; the second looks the message up again, decrypts with the record as it then stands and
 * stores the result. No reference taken in the first pass may be used in the second, because the
 * message can change or vanish in between. Downloads made ahead of time meet this path only
 * through the memory cache, keyed by aid.
 */
#include "allegati/lettura_allegato.h"

#include <boost/json.hpp>

#include "allegati/cifratura.h"
#include "allegati/record.h"
#include "cripto/encoding.h"
#include "invio/azione.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"

namespace allegati {
namespace {

// Holds a copy of the record, not a pointer, because it is used after the lock has been released.
struct DaLeggere {
    json::object record;
    std::string token;
};

// A missing message, one without a record and one marked eliminato all give the same 404. Callers
// rely on this to dereference di() on the result without a null check.
json::object& record_del_messaggio(Sessione& s, const std::string& chat, const std::string& id) {
    json::object* m = nullptr;
    try {
        m = &messaggi::messaggio_della_chat(s, chat, id);
    } catch (const ErroreChiamata&) {
        throw ErroreChiamata(non_trovato, 404);
    }
    json::object* a = di(*m);
    if (!a || messaggi::vero_di(*m, "eliminato")) throw ErroreChiamata(non_trovato, 404);
    return *m;
}

json::object risposta(const json::object& a, cripto::ByteView chiaro) {
    return json::object{{"mime", stringa_di(a, "mime")}, {"nome", stringa_di(a, "nome")}, {"dati", cripto::to_base64(chiaro)}};
}

bool una_volta_altrui(const json::object& m) {
    const json::object* a = di(m);
    return a && messaggi::vero_di(*a, "una_volta") && !messaggi::vero_di(m, "mio");
}

cripto::Bytes cifrato_di(Nucleo& n, const DaLeggere& l) {
    const std::string aid = stringa_di(l.record, "aid");
    if (auto preso = n.cache_allegati().prendi(aid)) return std::move(*preso);
    try {
        return n.server_api(l.token).scarica("/v1/allegati/" + aid, limite_scarica);
    } catch (const ErroreChiamata& e) {
        // A 404 and a 410 from the server both reach the caller as one 404; other failures pass
        // through with their own state.
        if (e.stato() == 404 || e.stato() == 410) throw ErroreChiamata(non_disponibile, 404);
        throw;
    }
}

// The first look at a view-once file from someone else: marked, not kept, and the sender's
// devices told (a failure to tell them leaves the mark here all the same).
void segna_visto(Sessione& s, const std::string& chat, const std::string& id) {
    json::object& m = record_del_messaggio(s, chat, id);
    json::object& a = *di(m);
    // The mark is saved before the sender is told, so a failed send cannot undo it. Once visto is
    // set, both passes of leggi_allegato refuse the file with 410.
    a["visto"] = true;
    a["locale"] = false;
    const std::string aid = stringa_di(a, "aid");
    // The aid is checked before it becomes a file name. esiste also counts external files, so a
    // copy whose bytes are still with the host is removed too.
    if (aid_valido(aid) && s.file().esiste(file_di(aid))) s.file().remove(file_di(aid));
    s.salva();
    try {
        messaggi::invia_payload(s, chat, json::object{{"t", "visto_una_volta"}, {"id", id}});
    } catch (const ErroreChiamata&) {
    }
}

}  // namespace

const cripto::Bytes* copia_locale(Sessione& s, const std::string& aid) {
    if (!aid_valido(aid)) return nullptr;
    const std::string file = file_di(aid);
    // read gives null for an external file as well as for an absent one, so esterno has to tell
    // them apart. The pointer leads into the file set and holds only while that entry is left
    // alone.
    if (const auto* dati = s.file().read(file)) return dati;
    if (s.file().esterno(file)) throw ErroreChiamata(da_caricare, 0, json::object{{"carica", file}});
    return nullptr;
}

std::string leggi_allegato(Nucleo& n, const Argomenti& args) {
    return protetto([&]() -> json::value {
        const std::string chat = args.stringa(0);
        const std::string id = args.stringa(1);
        std::optional<DaLeggere> da_scaricare;
        std::optional<json::value> letto = n.con_blocco([&](Sessione& s) -> std::optional<json::value> {
            const json::object& m = record_del_messaggio(s, chat, id);
            const json::object& a = *di(m);
            if (messaggi::vero_di(a, "grande")) throw ErroreChiamata("Usa il comando di download dei file grandi", 400);
            if (una_volta_altrui(m) && messaggi::vero_di(a, "visto")) throw ErroreChiamata(gia_aperto, 410);
            if (messaggi::vero_di(a, "tolto")) throw ErroreChiamata(tolto_per_spazio, 410);
            if (messaggi::vero_di(a, "locale")) {
                // A record marked locale whose file is gone falls through to the download. An
                // external file throws here, before segna_visto, so the host can load it and
                // repeat the call without using up the single view.
                if (const auto* chiaro = copia_locale(s, stringa_di(a, "aid"))) {
                    // The reply must be built before segna_visto, which removes the very file that
                    // chiaro points to.
                    json::value out = risposta(a, *chiaro);
                    if (una_volta_altrui(m)) segna_visto(s, chat, id);
                    return out;
                }
            }
            da_scaricare = DaLeggere{a, trasporto::token_richiesto(s.stato())};
            return std::nullopt;
        });
        if (letto) return std::move(*letto);

        const cripto::Bytes cifrato = cifrato_di(n, *da_scaricare);
        return n.con_blocco([&](Sessione& s) -> json::value {
            json::object& m = record_del_messaggio(s, chat, id);
            json::object& a = *di(m);
            // Checked against the record as it is now: a deletion or an edit meanwhile wins.
            if (stringa_di(a, "aid") != stringa_di(da_scaricare->record, "aid")) throw ErroreChiamata(non_trovato, 404);
            cripto::Bytes chiaro = decifra(a, cifrato);
            json::value out = risposta(a, chiaro);
            if (una_volta_altrui(m)) {
                // Another read may have opened the file during the download, so visto is tested
                // again before this one is marked.
                if (messaggi::vero_di(a, "visto")) throw ErroreChiamata(gia_aperto, 410);
                segna_visto(s, chat, id);
                return out;
            }
            // The reply already holds its own Base64 text, so the clear bytes can be moved away.
            // The file goes in before locale is set and saved.
            s.file().write(file_di(stringa_di(a, "aid")), std::move(chiaro));
            a["locale"] = true;
            s.salva();
            return out;
        });
    });
}

bool scaricato_da_solo(const archivio::StatoNucleo& stato, const std::string& tipo, bool wifi) {
    if (tipo == "vocale") return true;
    const std::string impostazione = tipo == "foto" || tipo == "adesivo" || tipo == "gif" ? "foto"
                                     : tipo == "video" || tipo == "tondo"                 ? "video"
                                                                                          : "file";
    const auto it = stato.scarica.find(impostazione);
    // A group with no setting counts as "sempre", and a value other than "sempre" or "wifi" means
    // no automatic download. For example, a "tondo" with video set to "wifi" gives false off Wi-Fi
    // and true on it.
    const std::string regola = it == stato.scarica.end() ? "sempre" : it->second;
    return regola == "sempre" || (regola == "wifi" && wifi);
}

void scarica_in_anticipo(Nucleo& n, const std::string& aid, const std::string& token) {
    // The aid becomes part of the request path, so a malformed one is dropped without a request.
    if (!aid_valido(aid) || n.cache_allegati().contiene(aid)) return;
    try {
        n.cache_allegati().inserisci(aid, n.server_api(token).scarica("/v1/allegati/" + aid, limite_scarica));
    } catch (const ErroreChiamata&) {
        // read later, downloaded then
    }
}

}  // namespace allegati
