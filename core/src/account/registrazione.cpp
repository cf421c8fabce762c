/*
 * Drives registration from the server's challenge to a stored account, and later changes or
 * deletes that account. The calls go in order: prepara_verifica fetches the challenge,
 * richiedi_codice solves it and asks for the code, conferma_codice trades the code for an id and
 * token and installs a new signing key. Each step validates its input before calling the server,
 * and local state changes only after the server's reply has been received.
 */
#include "account/registrazione.h"

#include <boost/json.hpp>
#include <cctype>

#include "account/numero.h"
#include "archivio/archivio.h"
#include "cripto/curve25519.h"
#include "cripto/hash.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "profilo_mls/pacchetti.h"
#include "vari/testo.h"

namespace registrazione {
namespace {

using testo::primi_caratteri;
using testo::spazi_tolti;

// Trims spaces, drops every leading "@" and lowercases, so " @@Mario" gives "mario". A name made
// only of "@" becomes nullopt, which is sent to the server as null.
std::optional<std::string> nome_utente_pulito(const std::optional<std::string>& nome) {
    if (!nome) return std::nullopt;
    std::string s = spazi_tolti(*nome);
    s.erase(0, s.find_first_not_of('@') == std::string::npos ? s.size() : s.find_first_not_of('@'));
    if (s.empty()) return std::nullopt;
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes outside ASCII can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

json::value testo_o_null(const std::optional<std::string>& s) { return s ? json::value(*s) : json::value(nullptr); }

}  // namespace

// Tries 0, 1, 2 and so on, hashing the challenge, a colon and the decimal number. The expected
// work doubles with each bit: 2^20 is about a million hashes, 2^28 about 268 million. With zero
// bits the first try, 0, is returned.
std::uint64_t prova_lavoro(std::string_view sfida, std::uint32_t bit) {
    std::string testo(sfida);
    testo.push_back(':');
    const std::size_t base = testo.size();
    for (std::uint64_t n = 0;; ++n) {
        // Cuts the previous number off and keeps the "sfida:" prefix, so the string is reused
        // instead of rebuilt at each try.
        testo.resize(base);
        testo += std::to_string(n);
        if (cripto::bit_zero_iniziali(cripto::sha256(cripto::as_bytes(testo))) >= bit) return n;
    }
}

std::string prepara_verifica(Nucleo& n, const Argomenti&) {
    return protetto([&] { return n.server_api().leggi("/v1/verifica/sfida"); });
}

std::string richiedi_codice(Nucleo& n, const Argomenti& a) {
    return protetto([&]() -> json::value {
        const std::string numero = numero_richiesto(a.stringa(0));
        const std::string sfida = a.stringa(1);
        const std::int64_t bit = a.intero(2);
        // Must come before the cast to uint32: a negative count would turn into a huge one that no
        // 256-bit digest can satisfy, and the search would not end. The upper bound caps the time
        // spent here.
        if (bit < 0 || bit > bit_massimi) throw ErroreChiamata("verifica non valida", 400);
        const std::uint64_t prova = prova_lavoro(sfida, static_cast<std::uint32_t>(bit));
        json::value attestazione = nullptr;
        if (auto testo = a.stringa_opzionale(3)) {
            boost::system::error_code ec;
            json::value letto = json::parse(*testo, ec);
            // An attestation that does not parse is sent as null, like an absent one, and does not
            // stop the request.
            if (!ec) attestazione = std::move(letto);
        }
        json::value risposta = n.server_api().chiama(
            "/v1/verifica/invia", json::object{{"numero", numero},
                                               {"sfida", sfida},
                                               {"prova", std::to_string(prova)},
                                               {"attestazione", std::move(attestazione)}});
        json::object out = risposta.is_object() ? risposta.as_object() : json::object{};
        // Returns the normalised number, so the caller sees the form that was sent.
        out["numero"] = numero;
        return out;
    });
}

std::string conferma_codice(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::string numero = numero_richiesto(a.stringa(0));
        const auto nome_utente = nome_utente_pulito(a.stringa_opzionale(3));
        const json::value risposta = n.server_api().chiama(
            "/v1/verifica/conferma", json::object{{"numero", numero},
                                                  {"codice", spazi_tolti(a.stringa(1))},
                                                  {"pin", testo_o_null(a.stringa_opzionale(2))},
                                                  {"nomeUtente", testo_o_null(nome_utente)}});
        const auto* o = risposta.if_object();
        const auto* id = o ? o->if_contains("id") : nullptr;
        // Both id and token are checked before anything local is touched, so an incomplete reply
        // leaves the current account as it was.
        if (!id || !id->is_string() || !identita::account_valido(id->get_string()))
            throw ErroreChiamata("risposta senza id", 0);
        const auto* token = o->if_contains("token");
        if (!token || !token->is_string()) throw ErroreChiamata("risposta senza token", 0);

        // The new identity is built beside the old one and replaces it only once complete,
        // so a failure never leaves the old account with an emptied key store.
        archivio::MlsKeyStore nuove_chiavi;
        const cripto::KeyPair firma = cripto::ed25519_generate(n.casuale());
        identita::salva_seme_firma(nuove_chiavi, firma.private_key);

        archivio::StatoNucleo nuovo;
        // The only field carried over from the old state, so it must be read before that state is
        // replaced below. Whatever is not set here starts from its default.
        nuovo.gen = s.stato().gen;
        nuovo.id = std::string(id->as_string());
        nuovo.token = std::string(token->as_string());
        nuovo.numero = numero;
        if (const auto* nu = o->if_contains("nomeUtente"); nu && nu->is_string()) nuovo.nome_utente = std::string(nu->as_string());
        if (auto profilo = a.stringa_opzionale(4)) {
            // Trimmed first, then cut to 64 characters; a name of spaces only is left unset.
            std::string p = primi_caratteri(spazi_tolti(*profilo), 64);
            if (!p.empty()) nuovo.nome_profilo = std::move(p);
        }
        nuovo.firma_pub = firma.public_key;

        // Key store and state are swapped together, then saved, because the public key in the
        // state belongs to the seed in the new store. The packages are replenished last, when the
        // new identity is already in place.
        s.mls() = std::move(nuove_chiavi);
        s.stato() = std::move(nuovo);
        s.salva();
        pacchetti::rifornisci(s, true);

        const auto* nuovo_account = o->if_contains("nuovo");
        return json::object{{"ok", true},
                            {"id", s.stato().id.value()},
                            {"nuovo", nuovo_account ? *nuovo_account : json::value(nullptr)},
                            {"nomeUtente", testo_o_null(s.stato().nome_utente)}};
    });
}

json::value cambia_numero(Sessione& s, const Dati& d) {
    if (s.stato().dispositivo) throw ErroreChiamata("Il numero si cambia dal telefono principale.", 400);
    const std::string numero = numero_richiesto(d.stringa("numero"));
    auto server = s.server_api();
    // The account's PIN, when it has one, guards the change as it guards a new registration.
    server.chiama("/v1/account/numero", json::object{{"numero", numero},
                                                     {"codice", spazi_tolti(d.stringa("codice"))},
                                                     {"pin", testo_o_null(d.stringa_opzionale("pin"))}});
    // Taken before the overwrite below, so the reply can report the old number, or null if there
    // was none.
    const auto prima = s.stato().numero;
    s.stato().numero = numero;
    s.salva();
    return json::object{{"ok", true}, {"numero", numero}, {"prima", testo_o_null(prima)}};
}

std::string elimina_account(Nucleo& n, const Argomenti& a) {
    const std::string esito = n.bloccato([&](Sessione& s) -> json::value {
        // Only the principal device may delete the account.
        if (s.stato().dispositivo) throw ErroreChiamata("L'account si elimina dal telefono principale.", 403);
        auto server = s.server_api();
        return server.chiama("/v1/account/elimina", json::object{{"pin", a.stringa(0)}});
    });
    // The callback's outcome comes back as JSON text, so it is parsed again to tell success from
    // failure. A reply with "errore", or one that does not parse, is returned as it is and the
    // local data stays.
    boost::system::error_code ec;
    const json::value letto = json::parse(esito, ec);
    if (ec || (letto.is_object() && letto.as_object().contains("errore"))) return esito;
    return n.cancella_tutto();
}

}  // namespace registrazione
