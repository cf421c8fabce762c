// The actions on a whole chat, all local to this device: pin, mute, archive, unread,
// favourite, lock and the secret code of locked chats, wallpaper, sound, clearing, the
// saved-messages chat and the chat lists.
#include <algorithm>
#include <array>
#include <boost/json.hpp>

#include "account/foto_cifrata.h"
#include "cripto/argon2id.h"
#include "cripto/compare.h"
#include "cripto/encoding.h"
#include "gruppi/chat_gruppo.h"
#include "invio/azione.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/elenco_chat.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/indice.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

namespace messaggi {
namespace {

// The refusal texts further down spell out the limits 3, 10 and 4 themselves, so changing one of
// these constants means changing its message too.
constexpr std::size_t max_fissate = 3;
constexpr std::size_t max_liste = 10;
constexpr std::size_t min_codice = 4;
// This is 8 * 1024 * 1024, compared with the decoded picture; the base64 text that carries it is
// about a third longer.
constexpr std::size_t max_sfondo_byte = 8'388'608;
constexpr std::array<std::string_view, 6> suoni{"nessuno", "goccia", "campanella", "nota", "bolla", "arpa"};
// The code only reveals hidden chats: a lighter cost than the archive key's.
constexpr cripto::Argon2Params costo_codice{2, 19456, 1, 32};

json::value ok() { return json::object{{"ok", true}}; }

// Shared last step of the one-field actions. The field is created when the chat does not have it
// yet, and the state is saved on every call, even when the value is unchanged.
json::value imposta(Sessione& s, const std::string& chat, const char* campo, json::value valore) {
    chat_esistente(s, chat)[campo] = std::move(valore);
    s.salva();
    return ok();
}

// One fixed name per chat: a new picture overwrites the old one, and the chat id is enough to find
// it again.
std::string file_sfondo(const std::string& chat) { return "allegati/sfondo-" + chat; }

// The same code gives the same digest only with the same salt and the same cost, so changing
// costo_codice makes the codes already stored stop matching.
std::string impronta_codice(const std::string& codice, const std::string& sale_b64) {
    return cripto::to_base64(cripto::argon2id(cripto::as_bytes(codice), cripto::from_base64(sale_b64), costo_codice));
}

}  // namespace

// A pin is stored as the time it was made, and 0 means not pinned; the count below therefore tests
// for a value above 0.
json::value az_fissa_chat(Sessione& s, const std::string& chat, const json::object& d) {
    const bool si = vero_di(d, "si");
    chat_esistente(s, chat);
    if (si) {
        // The chat itself is left out of the count, so pinning it again at the limit only renews
        // its time. With A, B and C pinned, pinning C counts 2 and passes, while pinning D counts
        // 3 and is refused.
        std::size_t fissate = 0;
        for (const auto& [id, c] : std::as_const(s.stato().chat))
            if (id != chat && c.is_object() && intero_di(c.get_object(), "fissata") > 0) ++fissate;
        if (fissate >= max_fissate) throw ErroreChiamata("Puoi fissare al massimo 3 chat", 400);
    }
    return imposta(s, chat, "fissata", si ? s.nucleo().orologio().adesso_ms() : 0);
}

json::value az_silenzia(Sessione& s, const std::string& chat, const json::object& d) {
    const std::int64_t secondi = intero_di(d, "secondi");
    // Stored as an absolute end time, not a duration. At clock 1000000, 60 seconds give 1060000; 0
    // seconds clear the mute, and any negative number becomes -1.
    const std::int64_t silenzio = secondi < 0 ? -1 : secondi == 0 ? 0 : s.nucleo().orologio().adesso_ms() + secondi * 1000;
    imposta(s, chat, "silenzio", silenzio);
    // The computed value goes back with the answer, since the caller sent only a duration and does
    // not know the end time.
    return json::object{{"ok", true}, {"silenzio", silenzio}};
}

json::value az_archivia(Sessione& s, const std::string& chat, const json::object& d) {
    return imposta(s, chat, "archiviata", vero_di(d, "si"));
}
json::value az_non_letta(Sessione& s, const std::string& chat, const json::object& d) {
    return imposta(s, chat, "da_leggere", vero_di(d, "si"));
}
json::value az_preferita(Sessione& s, const std::string& chat, const json::object& d) {
    return imposta(s, chat, "preferita", vero_di(d, "si"));
}
// Only sets the flag; az_prova_codice later collects the chats that carry it.
json::value az_blocca_chat(Sessione& s, const std::string& chat, const json::object& d) {
    return imposta(s, chat, "bloccata", vero_di(d, "si"));
}

json::value az_codice_bloccate(Sessione& s, const std::string&, const json::object& d) {
    const std::string codice = stringa_di(d, "codice");
    if (testo::caratteri(codice) < min_codice) throw ErroreChiamata("Il codice segreto deve avere almeno 4 caratteri", 400);
    // Kept only as a salted Argon2id digest.
    s.stato().sale_bloccate = cripto::to_base64(s.nucleo().casuale().bytes(16));
    s.stato().codice_bloccate = impronta_codice(codice, s.stato().sale_bloccate);
    s.salva();
    return ok();
}

json::value az_nascondi_bloccate(Sessione& s, const std::string&, const json::object& d) {
    s.stato().nascondi_bloccate = vero_di(d, "si");
    s.salva();
    return ok();
}

// A wrong code is a normal answer with ok false, not an exception; only a code that was never
// chosen raises an error. Nothing is saved, as the state is only read.
json::value az_prova_codice(Sessione& s, const std::string&, const json::object& d) {
    const auto& st = s.stato();
    if (!st.codice_bloccate || st.sale_bloccate.empty()) throw ErroreChiamata("Prima scegli un codice segreto", 400);
    const std::string prova = impronta_codice(stringa_di(d, "codice"), st.sale_bloccate);
    // The sizes are compared first, then the bytes in a time that does not depend on where they
    // differ.
    const bool giusto = prova.size() == st.codice_bloccate->size() &&
                        cripto::constant_time_equal(cripto::as_bytes(prova), cripto::as_bytes(*st.codice_bloccate));
    // Filled only for the right code: a wrong one gets the same empty list whether or not there
    // are locked chats.
    json::array nascoste;
    if (giusto)
        for (const auto& [id, c] : st.chat)
            if (c.is_object() && vero_di(c.get_object(), "bloccata")) nascoste.emplace_back(id);
    return json::object{{"ok", giusto}, {"nascoste", std::move(nascoste)}};
}

namespace {

// Stores (or with an empty string removes) the chat's wallpaper picture; the caller saves.
void scrivi_foto_sfondo(Sessione& s, const std::string& chat, const json::value& dati) {
    const std::string file = file_sfondo(chat);
    if (!dati.is_string()) throw ErroreChiamata("foto non valida", 400);
    if (dati.get_string().empty()) {
        // Removing a picture that is not there does nothing, so callers need not know whether the
        // chat has one.
        if (s.file().read(file)) s.file().remove(file);
        return;
    }
    // Decoding, size and format are all checked before the write, so a refused picture leaves the
    // previous one in place.
    cripto::Bytes jpeg;
    try {
        jpeg = cripto::from_base64(dati.get_string());
    } catch (const cripto::CryptoError&) {
        // Broken base64 is the caller's mistake, so the decoder's exception becomes an ordinary
        // 400 refusal.
        throw ErroreChiamata("foto non valida", 400);
    }
    if (jpeg.size() > max_sfondo_byte) throw ErroreChiamata("Foto troppo grande", 400);
    if (!foto::e_jpeg(jpeg)) throw ErroreChiamata(foto::non_valida, 400);
    s.file().write(file, std::move(jpeg));
}

}  // namespace

json::value az_sfondo(Sessione& s, const std::string& chat, const json::object& d) {
    // Control characters go before the cut, so they do not use up any of the 64 characters. Apart
    // from that the value is free text, with "foto" as the one special word.
    const std::string valore = testo::primi_caratteri(testo::senza_controlli(stringa_di(d, "valore")), 64);
    // The chat is looked up before any file work: the file's name is built from the chat id, and
    // imposta would look the chat up only after the file had been written or removed.
    chat_esistente(s, chat);
    // The picture comes with the "foto" key; any other choice lets the old picture go.
    if (valore == "foto") {
        // Choosing "foto" without data means going back to the picture already stored, which must
        // then exist.
        const auto* dati = d.if_contains("dati");
        if (dati && !dati->is_null()) scrivi_foto_sfondo(s, chat, *dati);
        else if (!s.file().read(file_sfondo(chat))) throw ErroreChiamata("Nessuna foto di sfondo", 404);
    } else {
        // The empty string takes the removal branch of scrivi_foto_sfondo.
        scrivi_foto_sfondo(s, chat, json::value(""));
    }
    return imposta(s, chat, "sfondo", json::value(valore));
}

// Reads or writes depending on the request: without "dati" it returns the stored picture, with it
// the picture is replaced, or removed if the text is empty. The chat's "sfondo" field is not
// touched here; az_sfondo sets it.
json::value az_foto_sfondo(Sessione& s, const std::string& chat, const json::object& d) {
    chat_esistente(s, chat);
    const auto* dati = d.if_contains("dati");
    if (!dati || dati->is_null()) {
        const auto* letto = s.file().read(file_sfondo(chat));
        if (!letto) throw ErroreChiamata("Nessuna foto di sfondo", 404);
        // The type can be fixed because scrivi_foto_sfondo refuses whatever e_jpeg does not
        // accept.
        return json::object{{"dati", cripto::to_base64(*letto)}, {"mime", "image/jpeg"}};
    }
    scrivi_foto_sfondo(s, chat, *dati);
    s.salva();
    return ok();
}

json::value az_suono(Sessione& s, const std::string& chat, const json::object& d) {
    const std::string valore = stringa_di(d, "valore");
    // The empty key is the default sound, which the sound sheet offers first.
    if (!valore.empty() && std::find(suoni.begin(), suoni.end(), valore) == suoni.end())
        throw ErroreChiamata("Suono non valido", 400);
    return imposta(s, chat, "suono", json::value(valore));
}

// Empties the chat but keeps the starred messages in their order. The others lose their index
// entry and their attachment before the list is replaced.
json::value az_svuota(Sessione& s, const std::string& chat, const json::object&) {
    auto& lista = messaggi_di(chat_esistente(s, chat));
    // The index is opened once and written once after the loop, instead of once per message.
    Indice indice(s.file());
    json::array tenuti;
    for (auto& v : lista) {
        const auto* m = v.if_object();
        if (m && vero_di(*m, "stella")) {
            // This leaves a moved-out slot in the old list, which does not matter because the
            // whole list is replaced after the loop.
            tenuti.push_back(std::move(v));
            continue;
        }
        // An entry that is not an object has no id or attachment to clean up; it is simply not
        // kept.
        if (!m) continue;
        indice.togli(chat, stringa_di(*m, "id"));
        togli_allegato(s, *m);
    }
    messaggi_di(chat_esistente(s, chat)) = std::move(tenuti);
    indice.scrivi(s.file());
    s.salva();
    return ok();
}

json::value az_salvati(Sessione& s, const std::string&, const json::object&) {
    json::object& chat = chat_dei_salvati(s.stato());
    s.salva();
    return voce_chat(s, chat_salvati, chat);
}

// Creates a list or replaces an existing one whole: the name and the chats sent here take the
// place of the old ones, nothing is merged.
json::value az_lista_salva(Sessione& s, const std::string&, const json::object& d) {
    const std::string nome = testo::pulito(stringa_di(d, "nome"), 40);
    if (nome.empty()) throw ErroreChiamata("Dai un nome alla lista", 400);
    // Unknown chats and repeats are left out without an error. If x does not exist, the ids a, a,
    // x leave just a.
    json::array chat;
    for (const auto& id : conversazioni::stringhe(d.if_contains("lista")))
        if (trova_chat(s.stato(), id) && std::find(chat.begin(), chat.end(), json::value(id)) == chat.end()) chat.emplace_back(id);
    auto& liste = s.stato().liste;
    std::string id = stringa_di(d, "id");
    // An empty id matches no list, so it leads to a new one.
    auto it = std::find_if(liste.begin(), liste.end(),
                           [&](const json::value& l) { return !id.empty() && l.is_object() && stringa_di(l.get_object(), "id") == id; });
    // An id that matches nothing also creates a list, under a fresh id instead of the one sent.
    // The limit applies only here, so with 10 lists the existing ones can still be edited.
    if (it == liste.end()) {
        if (liste.size() >= max_liste) throw ErroreChiamata("Al massimo 10 liste", 400);
        id = nuovo_id(s.nucleo().casuale());
        liste.push_back(json::object{});
        // Adding an element can move the storage and invalidate the old iterator, so it is taken
        // again.
        it = liste.end() - 1;
    }
    *it = json::object{{"id", id}, {"nome", nome}, {"chat", std::move(chat)}};
    const json::value lista = *it;
    s.salva();
    return json::object{{"ok", true}, {"lista", lista}};
}

// Only the grouping goes, the chats in it stay. An unknown id removes nothing and still answers
// ok.
json::value az_lista_elimina(Sessione& s, const std::string&, const json::object& d) {
    const std::string id = stringa_di(d, "id");
    auto& liste = s.stato().liste;
    liste.erase(std::remove_if(liste.begin(), liste.end(),
                               [&](const json::value& l) { return l.is_object() && stringa_di(l.get_object(), "id") == id; }),
                liste.end());
    s.salva();
    return ok();
}

}  // namespace messaggi
