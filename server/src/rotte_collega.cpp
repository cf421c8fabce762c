// Device linking and the device list: /v1/collega/… and /v1/dispositivi.
#include <boost/json.hpp>

#include "cripto/compare.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "rotte.h"
#include "vari/testo.h"

namespace server {

namespace {

// Links a new device to an account by QR code and manages the devices already linked. The new
// device opens a link with the hash of a token, then presents the token itself to ask for the
// outcome, at once or by waiting. The principal phone reads the link's details and approves or
// denies it. A stored decision wakes the waiting request through the key made from the cid, and
// the answer is built from the link as reread at that moment. Refusals are thrown as Rifiuto.
constexpr const char* solo_principale = "I dispositivi si collegano dal telefono principale.";
constexpr const char* link_non_valido = "collegamento non valido";
constexpr const char* link_sconosciuto = "Collegamento scaduto o inesistente.";
constexpr const char* link_scaduto = "Il QR è scaduto.";
constexpr std::size_t max_nome = 40;
constexpr std::size_t max_tipo = 20;

// Checks the form only. A request without a cid arrives here as an empty string and gets 400,
// while a well-formed cid that matches no link gets 404 from the lookup.
std::string cid_valido(std::string_view cid) {
    if (!testo::esadecimale(cid, 32)) throw Rifiuto{http::status::bad_request, link_non_valido};
    return std::string(cid);
}

// Names and kinds are shown on other devices: bounded, without control characters.
std::string nome_valido(const json::object& o) {
    std::string nome = testo_json(o, "nome", "nome non valido");
    // The limit is in characters, not bytes: 40 accented letters pass although they take 80 bytes
    // in UTF-8.
    const std::size_t n = testo::caratteri(nome);
    // The trimmed copy only serves to refuse a blank name. The name returned keeps its outer
    // spaces, and they count towards the 40.
    if (testo::ha_controlli(nome) || testo::spazi_tolti(nome).empty() || n > max_nome)
        throw Rifiuto{http::status::bad_request, "nome non valido"};
    return nome;
}

std::string tipo_valido(const json::object& o) {
    std::string tipo = testo_json(o, "tipo", "tipo non valido");
    const std::size_t n = testo::caratteri(tipo);
    // Unlike a name, a kind may not contain a colon, and it must be 2 to 20 characters long.
    if (testo::ha_controlli(tipo) || tipo.find(':') != std::string::npos || n < 2 || n > max_tipo)
        throw Rifiuto{http::status::bad_request, "tipo non valido"};
    return tipo;
}

std::string pacchetto_valido(const json::object& o) {
    std::string p = testo_json(o, "pacchetto", "pacchetto non valido");
    try {
        // The minimum applies to the decoded bytes: 48 bytes are 64 base64 characters. The text is
        // returned still encoded. A decoding failure falls through to the same 400 as a package
        // that is too short.
        if (cripto::from_base64(p).size() >= 48) return p;
    } catch (const cripto::CryptoError&) {
    }
    throw Rifiuto{http::status::bad_request, "pacchetto non valido"};
}

// Returns only for fatto, so callers treat the code after it as the success path. A new outcome
// needs its own case, because a value that matches none would leave the switch and count as
// success. The number massimo appears only in the troppi text.
void rifiuta(EsitoDecisione esito, std::int64_t massimo) {
    switch (esito) {
        case EsitoDecisione::fatto:
            return;
        case EsitoDecisione::sconosciuto:
            throw Rifiuto{http::status::not_found, link_sconosciuto};
        case EsitoDecisione::scaduto:
            throw Rifiuto{http::status::gone, link_scaduto};
        case EsitoDecisione::gia_deciso:
            throw Rifiuto{http::status::conflict, "Il collegamento è già stato deciso."};
        case EsitoDecisione::troppi:
            throw Rifiuto{http::status::conflict, "Hai già " + std::to_string(massimo) +
                                                      " dispositivi collegati: scollegane uno per aggiungerne un altro."};
        case EsitoDecisione::id_in_uso:
            throw Rifiuto{http::status::conflict, "dispositivo già presente nell'account"};
    }
}

// The principal phone has the device id "-"; any other id belongs to a linked device and gets 403.
void solo_dal_principale(const Identita& chi) {
    if (chi.dispositivo != "-") throw Rifiuto{http::status::forbidden, solo_principale};
}

// Rounds up, so a link still alive never shows 0: 1 ms left gives 1 and 1500 ms give 2. A time
// already past gives 0.
std::int64_t secondi_fino(std::int64_t scade, std::int64_t adesso) { return std::max<std::int64_t>(0, (scade - adesso + 999) / 1000); }

}  // namespace

void Rotte::collega_inizia(const Richiesta& r, const std::string& rete, Rispondi& rispondi) {
    // Charged before the body is parsed, so malformed requests use up the network's budget too.
    // The key is the network because the caller has no account yet.
    entro_budget({{"collega-rete|" + rete, collegamenti_per_rete}}, "Troppi codici QR chiesti da questa rete: riprova più tardi.");
    json::object corpo = oggetto_json(r);
    const std::string hash = testo_json(corpo, "tokenHash", "tokenHash non valido");
    if (!testo::esadecimale(hash, 64)) throw Rifiuto{http::status::bad_request, "tokenHash non valido"};
    const std::int64_t durata_ms = config_.durata_collegamento_s * 1000;
    // The 64 hex digits are stored as 32 raw bytes, the form collega_attendi compares with a fresh
    // SHA-256 digest.
    auto cid = collegamenti_.crea(cripto::from_hex(hash), rete, durata_ms);
    if (!cid) throw Rifiuto{http::status::conflict, "tokenHash già in uso"};
    rispondi(json(r, http::status::ok,
                  json::serialize(json::object{{"cid", *cid}, {"scadeS", config_.durata_collegamento_s}})));
}

void Rotte::collega_attendi(const Richiesta& r, Rispondi& rispondi) {
    const std::string cid = cid_valido(parametro(r, "cid").value_or(""));
    const std::int64_t attesa = secondi_attesa(r);
    auto c = collegamenti_.leggi(cid);
    if (!c) throw Rifiuto{http::status::not_found, link_sconosciuto};
    // Only the new device knows the link token; the server keeps its hash.
    const std::string token = token_portatore(r);
    // The comparison takes the same time wherever the bytes differ, so timing does not show how
    // much of the hash matched.
    if (token.empty() || !cripto::constant_time_equal(cripto::sha256(cripto::as_bytes(token)), c->token_hash))
        throw Rifiuto{http::status::unauthorized, "Accesso non valido per questo collegamento."};
    const std::int64_t adesso = magazzino_.orologio_ms();
    // Answers at once if the link is decided, no wait was asked for, or the link has expired. Past
    // this line the time left is positive, which the wait below relies on.
    if (c->stato != "attesa" || attesa == 0 || c->scade <= adesso) return rispondi_collega(r, cid, rispondi);
    // Held (no thread) until the principal decides, the link expires or the time is up.
    const std::int64_t fino_ms = std::min(attesa * 1000, c->scade - adesso);
    // The callback can run after this handler has returned, so it owns a copy of the request
    // instead of using the reference r.
    auto richiesta = std::make_shared<Richiesta>(r);
    attese_.attendi(chiave_attesa(cid), std::chrono::milliseconds(fino_ms), [this, richiesta, cid, rispondi]() mutable {
        // Exceptions thrown here no longer pass through the handler's caller, so the callback
        // turns them into responses itself.
        try {
            rispondi_collega(*richiesta, cid, rispondi);
        } catch (const Rifiuto& rifiuto) {
            rispondi(errore(*richiesta, rifiuto.stato, rifiuto.testo));
        } catch (const std::exception&) {
            rispondi(errore(*richiesta, http::status::internal_server_error, "errore interno del server"));
        }
    });
}

// A pending link can be decided until it expires; a decided one stays readable for the
// margin after that, so the new device can still collect the answer.
void Rotte::rispondi_collega(const Richiesta& r, const std::string& cid, Rispondi& rispondi) {
    // Read again because the link may have been decided or removed while the request was held.
    auto c = collegamenti_.leggi(cid);
    if (!c) throw Rifiuto{http::status::not_found, link_sconosciuto};
    const std::int64_t adesso = magazzino_.orologio_ms();
    const std::int64_t fine = c->stato == "attesa" ? c->scade : c->scade + margine_collegamento_ms;
    if (fine <= adesso) throw Rifiuto{http::status::gone, link_scaduto};
    json::object out{{"stato", c->stato}};
    // Only an approval carries the package, account and device id; other states answer with the
    // state alone.
    if (c->stato == "approvato") {
        out["pacchetto"] = c->pacchetto.value_or("");
        out["account"] = c->account.value_or("");
        out["dispositivo"] = c->dispositivo.value_or("");
    }
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::collega_info(const Richiesta& r, const Identita& chi, const std::string& rete, Rispondi& rispondi) {
    solo_dal_principale(chi);
    const std::string cid = cid_valido(parametro(r, "cid").value_or(""));
    magazzino_.rimuovi_non_finiti();
    auto c = collegamenti_.leggi(cid);
    const std::int64_t adesso = magazzino_.orologio_ms();
    // Must stay ahead of the uses of c below: leggi may have found nothing, and there is no other
    // check. The 0 only fills the number in the troppi text.
    rifiuta(decidibile(c, adesso), 0);
    // An unknown network is never reported as the same one: two empty values give false.
    json::object out{{"rete", c->rete},
                     {"stessaRete", !rete.empty() && rete == c->rete},
                     {"restaS", secondi_fino(c->scade, adesso)},
                     {"collegati", collegamenti_.collegati(chi.account)},
                     {"max", config_.max_dispositivi}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::collega_decidi(const Richiesta& r, const Identita& chi, bool approva, Rispondi& rispondi) {
    solo_dal_principale(chi);
    json::object corpo = oggetto_json(r);
    const std::string cid = cid_valido(testo_json(corpo, "cid", link_non_valido));
    EsitoDecisione esito;
    // An approval has its whole body checked before the store is touched; a denial needs only the
    // cid.
    if (approva) {
        NuovoDispositivo d;
        d.id = testo_json(corpo, "dispositivo", "dispositivo non valido");
        if (!testo::esadecimale(d.id, 16)) throw Rifiuto{http::status::bad_request, "dispositivo non valido"};
        d.nome = nome_valido(corpo);
        d.tipo = tipo_valido(corpo);
        const std::string pacchetto = pacchetto_valido(corpo);
        esito = collegamenti_.approva(cid, chi.account, d, pacchetto, config_.max_dispositivi);
    } else {
        esito = collegamenti_.nega(cid);
    }
    rifiuta(esito, config_.max_dispositivi);
    // Wakes the new device only after the decision is stored, since the woken request rereads the
    // link and would otherwise still find it undecided.
    attese_.sveglia(chiave_attesa(cid));
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

void Rotte::elenco_dispositivi(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    magazzino_.rimuovi_non_finiti();
    json::array elenco;
    for (const auto& d : magazzino_.dispositivi_collegati(chi.account))
        elenco.push_back(json::object{{"id", d.id},
                                      {"nome", d.nome},
                                      {"tipo", d.tipo},
                                      {"creato", d.creato},
                                      {"ultimo", d.ultimo ? json::value(*d.ultimo) : json::value(nullptr)}});
    // The dv value travels as a decimal string, which keeps every digit even in clients that read
    // JSON numbers as doubles.
    json::object out{{"dispositivi", std::move(elenco)},
                     {"max", config_.max_dispositivi},
                     {"dv", std::to_string(magazzino_.dv(chi.account))}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

// The principal removes any linked device, a linked device only itself.
void Rotte::scollega(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi) {
    // Tested before the hex check, which would refuse "-" as malformed and hide the real reason.
    if (id == "-") throw Rifiuto{http::status::bad_request, "Il telefono principale non si scollega."};
    if (!testo::esadecimale(id, 16)) throw Rifiuto{http::status::bad_request, "dispositivo non valido"};
    if (chi.dispositivo != "-" && chi.dispositivo != id)
        throw Rifiuto{http::status::forbidden, "Gli altri dispositivi si scollegano dal telefono principale."};
    // The account comes from the caller and only the device id from the request, so a removal
    // cannot reach into another account.
    const Identita tolto{chi.account, id};
    if (!magazzino_.rimuovi_dispositivo(tolto)) throw Rifiuto{http::status::not_found, "Dispositivo sconosciuto"};
    // After the removal is stored, ends any wait the removed device has open under its own
    // identity.
    attese_.sveglia(chiave_attesa(tolto));
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

}  // namespace server
