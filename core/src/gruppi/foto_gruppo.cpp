/*
 * Changes a group's picture from this device or from a received message, keeping the reference in
 * the chat's record and the JPEG in a local file named after the chat. When the user sets it, the
 * new picture is uploaded first, then announced to the group, and only then do the record and file
 * change. A received one is downloaded before anything local is touched. In both cases a null
 * reference means no picture.
 */
#include "gruppi/foto_gruppo.h"

#include <boost/json.hpp>

#include "gruppi/chat_gruppo.h"
#include "gruppi/righe_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"
#include "account/foto_cifrata.h"

namespace conversazioni {

std::string imposta_foto_gruppo(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        auto g = apri_chat_gruppo(s, a.stringa(0), messaggi::chat_non_trovata, true);
        g.richiedi(s, Diritto::info, solo_admin_foto);
        const std::string dati = a.stringa(1);
        // Read now because the record is overwritten below, and the old upload can be deleted only
        // through this reference.
        const auto vecchia = foto::riferimento_di(g.chat(s)["foto"]);
        std::optional<archivio::FotoRiferimento> nuova;
        cripto::Bytes jpeg;
        // Empty data means removal: nothing is uploaded and the payload carries a null reference.
        if (!dati.empty()) {
            jpeg = foto::jpeg_da_base64(dati);
            nuova = foto::carica(s, jpeg);
        }
        try {
            messaggi::invia_payload(s, g.id, json::object{{"t", "foto_gruppo"}, {"foto", nuova ? foto::in_json(*nuova) : nullptr}});
        } catch (const ErroreChiamata&) {
            // The group never got the reference, so the fresh upload is withdrawn before the error
            // goes on; record, file and old picture are still as they were.
            if (nuova) foto::elimina(s, *nuova);
            throw;
        }
        json::object& chat = g.chat(s);
        const std::string file = foto::file_foto(g.id);
        if (nuova) {
            chat["foto"] = foto::in_json(*nuova);
            s.file().write(file, std::move(jpeg));
        } else {
            chat["foto"] = nullptr;
            if (s.file().read(file)) s.file().remove(file);
        }
        // Left until the announcement has gone out, so a failed send does not cost the group its
        // current picture.
        if (vecchia) foto::elimina(s, *vecchia);
        aggiungi_riga(s, g.id, righe::foto_cambiata_da_te);
        s.salva();
        return json::object{{"ok", true}};
    });
}

// Leaves saving to the caller. A payload without the foto field is treated like a null one and
// removes the picture.
void applica_foto_gruppo(Sessione& s, const std::string& chat_id, const std::string& chi, const json::object& payload) {
    const json::value* v = payload.if_contains("foto");
    const auto rif = v ? foto::riferimento_di(*v) : std::nullopt;
    if (v && !v->is_null() && !rif) return;  // out of form: dropped
    const std::string file = foto::file_foto(chat_id);
    std::optional<cripto::Bytes> jpeg;
    // A failed download ends here, keeping the previous picture and adding no line.
    if (rif && !(jpeg = foto::scarica(s, *rif))) return;
    json::object& chat = *messaggi::trova_chat(s.stato(), chat_id);
    if (rif) {
        chat["foto"] = foto::in_json(*rif);
        s.file().write(file, std::move(*jpeg));
    } else {
        chat["foto"] = nullptr;
        if (s.file().read(file)) s.file().remove(file);
    }
    aggiungi_riga(s, chat_id, componi(righe::foto_cambiata, {chi}));
}

}  // namespace conversazioni
