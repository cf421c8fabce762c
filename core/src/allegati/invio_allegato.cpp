/*
 * Sends a file as a chat message, from three entry points that each fill a Nuovo and hand it to
 * invia. There the chat is checked under the lock, encryption and upload run outside it so that a
 * slow transfer does not hold it, and a second locked step builds the message, stores the clear
 * file and sends. Since the chat may change between the two steps, the second can still be refused
 * and then undoes the upload and the local file.
 */
#include "allegati/invio_allegato.h"

#include <boost/json.hpp>

#include "allegati/cifratura.h"
#include "allegati/record.h"
#include "cripto/encoding.h"
#include "gruppi/regole_gruppo.h"
#include "invio/invio.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

namespace allegati {
namespace {

constexpr const char* non_accettato = "allegato non accettato";

// What the first locked step learns about the chat and the upload needs later. For the
// saved-messages chat the count keeps its default and is not used.
struct Destinazione {
    bool salvati = false;
    std::int64_t destinatari = 1;  // devices that will fetch the upload
};

// The devices that will fetch: every leaf of the chat's group but this device's own.
Destinazione destinazione(Sessione& s, const Nuovo& a) {
    // Looked up by id in the current state; the pointer is used only within this call, as the chat
    // may change once the lock is released.
    const json::object* chat = messaggi::trova_chat(s.stato(), a.chat);
    if (!chat) throw ErroreChiamata(messaggi::chat_non_trovata, 404);
    Destinazione d;
    d.salvati = stringa_di(*chat, "tipo") == messaggi::chat_salvati;
    if (d.salvati) return d;
    // The group's rules before 25 MB go up for nothing; the send checks them again.
    json::object prova{{"t", "allegato"}, {"allegato", json::object{{"tipo", a.tipo}}}};
    // The probe carries just the type and, when there is one, the topic; the file itself is not
    // needed to test the rules.
    if (!a.argomento.empty()) prova["arg"] = a.argomento;
    messaggi::controlla_diritti(s, *chat, prova);
    d.destinatari = dispositivi_destinatari(s, *chat);
    return d;
}

// Works from a token passed in, not from a Sessione, so it can run while no lock is held.
std::string carica(Nucleo& n, std::int64_t destinatari, cripto::ByteView cifrato, const std::string& token) {
    const json::value r = n.server_api(token).carica("/v1/allegati?destinatari=" + std::to_string(destinatari), cifrato);
    const auto* aid = r.is_object() ? r.get_object().if_contains("aid") : nullptr;
    // The aid goes on to form a request path and a local file name, so a malformed one is refused
    // here.
    if (!aid || !aid->is_string() || !aid_valido(aid->get_string())) throw ErroreChiamata(non_accettato, 0);
    return std::string(aid->get_string());
}

void elimina_dal_server(Nucleo& n, const std::string& aid, const std::string& token) {
    try {
        n.server_api(token).elimina("/v1/allegati/" + aid);
    } catch (const ErroreChiamata&) {
        // it expires on the server anyway
    }
}

// Builds the description that travels in the message. The size is that of the clear bytes, so this
// must run before a.dati is moved into the archive; optional fields are left out when unset.
json::object record(const Nuovo& a, const std::string& aid, const Cifrato& c) {
    json::object r{{"tipo", a.tipo},
                   {"aid", aid},
                   {"chiave", c.chiave},
                   {"nonce", c.nonce},
                   {"sha256", c.sha256},
                   {"nome", a.nome},
                   {"mime", a.mime},
                   {"byte", static_cast<std::int64_t>(a.dati.size())}};
    if (a.durata) r["durata"] = *a.durata;
    if (!a.anteprima.empty()) r["anteprima"] = a.anteprima;
    if (a.onda) r["onda"] = *a.onda;
    if (a.una_volta) r["una_volta"] = true;
    // The same rules a receiver applies: what fails them never leaves.
    auto normale = normalizza(r);
    if (!normale) throw ErroreChiamata("allegato non valido", 400);
    return *normale;
}

// Fractions are dropped, so 1500.7 gives 1500. Zero is kept as a real duration, unlike in
// invia_allegato.
std::optional<std::int64_t> durata_di(const json::value* v) {
    if (!v || !v->is_number()) return std::nullopt;
    const double ms = v->to_number<double>();
    if (ms < 0) return std::nullopt;  // unknown
    return static_cast<std::int64_t>(ms);
}

}  // namespace

std::int64_t dispositivi_destinatari(Sessione& s, const json::object& chat) {
    auto gruppo = messaggi::gruppo_della_chat(s, chat);
    if (!gruppo) return 1;
    std::int64_t foglie = 0;
    for (const auto& m : conversazioni::ordine_membri(chat, *gruppo)) foglie += static_cast<std::int64_t>(m.foglie.size());
    // Leaves are devices, so members with 2, 1 and 1 leaves give 4 - 1 = 3. A group with this
    // device alone would give 0 and is raised to 1.
    return std::max<std::int64_t>(1, foglie - 1);
}

cripto::Bytes dati_della_chiamata(Nucleo& n, const std::optional<std::string>& base64) {
    // Binary content handed over beside the call wins; the Base64 text is read only when there is
    // none.
    if (auto binario = n.prendi_binario()) return std::move(*binario);
    try {
        return cripto::from_base64(base64.value_or(""));
    } catch (const cripto::CryptoError&) {
        throw ErroreChiamata("Contenuto dell'allegato non valido", 400);
    }
}

json::object invia(Nucleo& n, Nuovo a) {
    if (!tipo_valido(a.tipo)) throw ErroreChiamata(tipo_non_valido, 400);
    // The limit is on the clear size, tested before any encryption or network work.
    if (a.dati.empty() || a.dati.size() > max_byte) throw ErroreChiamata(troppo_grande, 400);
    a.nome = nome_pulito(a.nome);
    a.mime = mime_pulito(a.mime);
    a.didascalia = testo::primi_caratteri(a.didascalia, max_didascalia);

    std::string token;
    const Destinazione dove = n.con_blocco([&](Sessione& s) {
        Destinazione d = destinazione(s, a);
        // The token is copied out for use after the lock is released, and the same one serves to
        // delete the upload if the send fails. The saved-messages chat needs none, as nothing goes
        // to the server.
        if (!d.salvati) token = trasporto::token_richiesto(s.stato());
        return d;
    });
    // The saved-messages chat keeps the file here only; its record is complete all the same.
    Cifrato c = cifra(n.casuale(), a.dati);
    std::string aid;
    if (dove.salvati) {
        // 16 random bytes give a 32-digit hex id, which names the local file just as a server aid
        // would.
        aid = cripto::to_hex(n.casuale().bytes(16));
    } else {
        aid = carica(n, dove.destinatari, c.dati, token);
    }
    c.dati = {};
    const json::object r = record(a, aid, c);

    return n.con_blocco([&](Sessione& s) {
        messaggi::OpzioniTesto o;
        o.argomento = a.argomento;
        o.cita = a.cita;
        o.inoltrato = a.inoltrato;
        o.inoltri = a.inoltri;
        json::object payload;
        try {
            payload = messaggi::payload_testo(s, a.chat, a.didascalia, o);
        } catch (const ErroreChiamata&) {
            // The local file is not written yet at this point, so only the upload has to be
            // undone.
            if (!dove.salvati) elimina_dal_server(n, aid, token);
            throw;
        }
        // The payload was built as a text message with the caption; changing its type and adding
        // the record makes it an attachment.
        payload["t"] = "allegato";
        payload["allegato"] = r;
        // Read now because the payload is moved into the send, and the id is needed afterwards to
        // see whether the message was stored.
        const std::string id = stringa_di(payload, "id");
        // Written before the send, so a stored message does not point at a file that is missing.
        s.file().write(file_di(aid), std::move(a.dati));
        try {
            return messaggi::invia_messaggio(s, a.chat, std::move(payload));
        } catch (const ErroreChiamata&) {
            // Refused before it was stored (the rules changed meanwhile): nothing of it stays.
            const json::object* chat = messaggi::trova_chat(s.stato(), a.chat);
            // If the message is already in the chat, its record refers to this aid, so both copies
            // are kept. The error is passed on in either case.
            if (!chat || messaggi::indice_messaggio(*chat, id) < 0) {
                s.file().remove(file_di(aid));
                if (!dove.salvati) elimina_dal_server(n, aid, token);
            }
            throw;
        }
    });
}

std::string invia_allegato(Nucleo& n, const Argomenti& a) {
    return protetto([&]() -> json::value {
        Nuovo nuovo;
        nuovo.chat = a.stringa(0);
        nuovo.tipo = a.stringa(1);
        nuovo.nome = a.stringa(2);
        nuovo.mime = a.stringa(3);
        nuovo.dati = dati_della_chiamata(n, a.stringa(4));
        // Zero is left unset too.
        if (a.intero(5) > 0) nuovo.durata = a.intero(5);  // a negative duration means unknown
        nuovo.didascalia = a.stringa(6);
        return invia(n, std::move(nuovo));
    });
}

// The same send with named fields. It can mark the file as view-once and choose a topic, but takes
// no duration.
std::string invia_allegato_comando(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        Nuovo nuovo;
        nuovo.chat = d.stringa("chat");
        nuovo.tipo = d.stringa("tipo");
        nuovo.nome = d.stringa("nome");
        nuovo.mime = d.stringa("mime");
        nuovo.dati = dati_della_chiamata(n, d.stringa_opzionale("dati"));
        nuovo.una_volta = d.booleano("unaVolta");
        nuovo.didascalia = d.stringa("didascalia");
        nuovo.argomento = d.stringa("argomento");
        return invia(n, std::move(nuovo));
    });
}

std::string azione_allegato(Nucleo& n, const std::string& chat, const json::object& d) {
    return protetto([&]() -> json::value {
        // A path alone is refused; a path that comes with "dati" is accepted and the path is
        // ignored.
        if (d.contains("percorso") && !d.contains("dati")) throw ErroreChiamata("File locale non disponibile nel browser", 400);
        Nuovo nuovo;
        nuovo.chat = chat;
        nuovo.tipo = stringa_di(d, "tipo");
        nuovo.nome = stringa_di(d, "nome");
        nuovo.mime = stringa_di(d, "mime");
        const auto* dati = d.if_contains("dati");
        nuovo.dati = dati_della_chiamata(n, dati && dati->is_string() ? std::optional<std::string>(dati->get_string())
                                                                        : std::nullopt);
        nuovo.durata = durata_di(d.if_contains("durata"));
        nuovo.anteprima = stringa_di(d, "anteprima");
        // A waveform that is not an array is dropped without an error.
        if (const auto* onda = d.if_contains("onda"); onda && onda->is_array()) nuovo.onda = onda->get_array();
        nuovo.didascalia = stringa_di(d, "didascalia");
        nuovo.una_volta = messaggi::vero_di(d, "unaVolta");
        nuovo.argomento = stringa_di(d, "argomento");
        nuovo.cita = stringa_di(d, "cita");
        return invia(n, std::move(nuovo));
    });
}

}  // namespace allegati
