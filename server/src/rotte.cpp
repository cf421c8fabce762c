/*
 * Routes each HTTP request by path and method, and runs the handlers for messages, queues, phone
 * verification, accounts, key packages and group rules. gestisci authenticates where the route
 * asks for it, then a handler checks its input, works on magazzino_ and answers through rispondi.
 * A handler refuses by throwing Rifiuto, which gestisci turns into a JSON error. Sending and
 * receiving meet in attese_: invia wakes the requests that coda has parked. Phone verification
 * runs in order, sfida, invia_codice, then conferma_codice or cambia_numero, sharing verifica_ for
 * challenges and codes and limiti_ for budgets and locks.
 */
#include "rotte.h"

#include <boost/json.hpp>
#include <set>

#include "account/numero.h"
#include "contatti/regole.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "richiesta_json.h"
#include "vari/testo.h"

namespace server {

namespace json = boost::json;

namespace {

constexpr const char* non_autorizzato = "Accesso non valido: questo dispositivo non è registrato.";
constexpr const char* gruppo_cambiato = "Il gruppo è cambiato nel frattempo: riprova tra un attimo.";
constexpr const char* numero_non_valido = "Numero non valido";
constexpr const char* solo_principale = "Solo il telefono principale può farlo.";
constexpr const char* pin_errato = "PIN errato";
constexpr const char* account_sconosciuto = "Account sconosciuto";
constexpr const char* account_inesistente = "Questo account non esiste più.";
// Bounds the text handed to pin_corretto and impronta_pin, whatever the client sends.
constexpr std::size_t max_pin_byte = 256;
// Applied only where conferma_codice sets a new PIN. A PIN that is merely checked may be shorter
// and then matches or not.
constexpr std::size_t min_pin = 6;  // when one is set
constexpr std::int64_t durata_predefinita_s = 30LL * 24 * 3600;  // an item nobody fetched is dropped then
// Used twice: as the longest list in one upload and as the largest `n` in one fetch by device.
constexpr std::size_t max_key_package_richiesta = 100;
// Measured on the decoded bytes. The Base64 text of a package this large is 21848 characters.
constexpr std::size_t max_key_package_byte = 16384;
constexpr std::int64_t max_key_package_dispositivo = 1000;
constexpr const char* regola_non_valida = "regola non valida";

std::string numero_json(const json::object& o) {
    std::string numero = testo_json(o, "numero", numero_non_valido);
    if (!numero_valido(numero)) throw Rifiuto{http::status::bad_request, numero_non_valido};
    return numero;
}

// An empty `pin` comes back as absent, so "" means that no PIN was given and is never compared
// with a stored one.
std::optional<std::string> pin_json(const json::object& o) {
    auto pin = testo_facoltativo(o, "pin", "PIN non valido");
    if (pin && pin->size() > max_pin_byte) throw Rifiuto{http::status::bad_request, "PIN non valido"};
    return pin;
}

// An account's PIN guards it, when it has one.
bool pin_ammesso(const std::optional<std::string>& impronta, const std::optional<std::string>& pin) {
    // Without a stored impronta everything passes, even a PIN the account never had. With one, a
    // missing PIN fails just as a wrong one does.
    return !impronta || (pin && pin_corretto(*impronta, *pin));
}

// A list of account ids, each in the server's form.
std::set<std::string> account_json(const json::value* v, const char* errore) {
    // The size is checked on the list as sent, before duplicates merge, so repeated ids count
    // towards max_destinatari.
    if (v == nullptr || !v->is_array() || v->get_array().size() > max_destinatari)
        throw Rifiuto{http::status::bad_request, errore};
    // The set merges duplicates, so an account listed twice is served once. An empty list passes
    // here; a caller that needs at least one id checks for it, as invia does.
    std::set<std::string> out;
    for (const auto& x : v->get_array()) {
        if (!x.is_string() || !testo::esadecimale(x.get_string(), 16)) throw Rifiuto{http::status::bad_request, errore};
        out.insert(std::string(x.get_string()));
    }
    return out;
}

// The group a send belongs to: a commit to order (`commit`, `gruppo`, `epoch`, maybe
// `tolti`) or a Welcome that names its group; none for anything else.
std::optional<MessaggioDiGruppo> di_gruppo(const json::object& corpo) {
    const json::value* c = corpo.if_contains("commit");
    // Only a JSON true marks a commit. 1 or "true" do not, and the body is then read as a Welcome
    // or as a plain message.
    const bool commit = c && c->is_bool() && c->get_bool();
    const json::value* gruppo = corpo.if_contains("gruppo");
    if (!commit && (gruppo == nullptr || gruppo->is_null())) return std::nullopt;
    if (gruppo == nullptr || !gruppo->is_string() || !testo::esadecimale(gruppo->get_string(), 34))
        throw Rifiuto{http::status::bad_request, commit ? "commit senza gruppo o epoch validi" : "gruppo non valido"};
    MessaggioDiGruppo m;
    m.gruppo = std::string(gruppo->get_string());
    // A Welcome leaves here with `epoch` empty. That is how invia later tells it from a commit, so
    // `epoch` must stay unset on this path.
    if (!commit) return m;
    m.epoch = intero_json(corpo.if_contains("epoch"));
    // Epoch 0 is valid; a missing, negative or fractional one is refused with the same text as a
    // bad group, since a commit needs both.
    if (!m.epoch || *m.epoch < 0) throw Rifiuto{http::status::bad_request, "commit senza gruppo o epoch validi"};
    if (const json::value* t = corpo.if_contains("tolti"); t && !t->is_null())
        m.tolti = account_json(t, "tolti non validi");
    return m;
}

}  // namespace

// Put on each answer that json builds. An origin that is not in origini_pagina still gets its
// answer, but without the allow header, so a browser keeps the content from the page.
void Rotte::intestazioni(const Richiesta& r, http::response_header<>& out) const {
    out.set(http::field::cache_control, "no-store");
    auto origin = r[http::field::origin];
    if (!origin.empty() && config_.origini_pagina.count(std::string(origin))) {
        out.set(http::field::access_control_allow_origin, origin);
        // The allow header repeats the caller's origin, so the answer differs by origin and caches
        // must be told.
        out.set(http::field::vary, "Origin");
    }
}

Risposta Rotte::json(const Richiesta& r, http::status stato, const std::string& corpo) const {
    Risposta out{stato, r.version()};
    out.set(http::field::content_type, "application/json");
    intestazioni(r, out);
    out.keep_alive(r.keep_alive());
    out.body() = corpo;
    // Must come after the body is set: it derives Content-Length from it. Code that changes the
    // body of the returned answer has to call it again, as the preflight branch of gestisci does.
    out.prepare_payload();
    return out;
}

Risposta Rotte::errore(const Richiesta& r, http::status stato, const std::string& testo,
                       std::optional<std::int64_t> riprova_tra_s, const json::object& campi) const {
    // The extra fields go in first, so `errore` and `riprova_tra` overwrite any field of the same
    // name.
    json::object corpo = campi;
    corpo["errore"] = testo;
    if (riprova_tra_s) corpo["riprova_tra"] = *riprova_tra_s;
    return json(r, stato, json::serialize(corpo));
}

Risposta Rotte::risposta_all_eccezione(const Richiesta& r) const {
    try {
        // Rethrows the exception being handled so that it can be sorted by type. This works only
        // when called from inside a catch block; anywhere else the bare throw ends the process.
        throw;
    } catch (const Rifiuto& rifiuto) {
        return errore(r, rifiuto.stato, rifiuto.testo, rifiuto.riprova_tra_s, rifiuto.campi);
    } catch (const std::exception&) {
        // The text of an unexpected exception is not passed on; the client sees only this fixed
        // message.
        return errore(r, http::status::internal_server_error, "errore interno del server");
    }
}

Identita Rotte::autenticato(const Richiesta& r) {
    std::optional<Identita> chi;
    // An empty token never reaches the store. A missing header, another scheme and an unknown
    // token all end in the same refusal.
    if (auto token = token_portatore(r); !token.empty()) chi = magazzino_.autentica(token);
    if (!chi) throw Rifiuto{http::status::unauthorized, non_autorizzato};
    return *chi;
}

void Rotte::gestisci(const Richiesta& r, Rispondi rispondi, const std::string& rete) {
    try {
        // Browsers send the preflight without the Authorization header, so it is answered before
        // any route or token is looked at. The origin alone decides.
        if (r.method() == http::verb::options) {
            auto origin = r[http::field::origin];
            if (origin.empty() || !config_.origini_pagina.count(std::string(origin)))
                return rispondi(errore(r, http::status::forbidden, "origine non ammessa"));
            Risposta out = json(r, http::status::no_content, "");
            out.set(http::field::access_control_allow_methods, "GET, POST, PUT, DELETE");
            out.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
            // The browser may reuse this permission for 600 seconds, that is ten minutes, before
            // it asks again.
            out.set(http::field::access_control_max_age, "600");
            out.body().clear();
            out.prepare_payload();
            return rispondi(std::move(out));
        }

        std::string_view path = percorso(r);
        // Only routes that take a device's token authenticate: a new device's link wait
        // carries the link token, which must not count as the device's first use.
        std::optional<Identita> chi;
        // Checks the method before the token, so a wrong method gets 405 even from a caller with
        // no valid token. It also fills `chi`: a route may use *chi only after this call.
        auto richiede = [&](http::verb metodo) {
            if (r.method() != metodo) throw Rifiuto{http::status::method_not_allowed, "metodo non ammesso"};
            chi = autenticato(r);
        };

        auto senza_token = [&](http::verb metodo) {
            if (r.method() != metodo) throw Rifiuto{http::status::method_not_allowed, "metodo non ammesso"};
        };

        // The routes are tried from top to bottom. Exact paths are compared whole, and paths that
        // carry an id are matched by their prefix with the final slash, so "/v1/dispositivi" and
        // "/v1/dispositivi/ab" go to different handlers.
        if (path == "/v1/io") {
            richiede(http::verb::get);
            return rispondi(json(r, http::status::ok,
                                 json::serialize(json::object{{"id", chi->account},
                                                              {"dispositivo", chi->dispositivo},
                                                              {"keyPackage", magazzino_.key_package(*chi)},
                                                              {"dv", std::to_string(magazzino_.dv(chi->account))}})));
        }
        if (path == "/v1/collega/inizia") {
            senza_token(http::verb::post);
            return collega_inizia(r, rete, rispondi);
        }
        if (path == "/v1/collega/attendi") {
            senza_token(http::verb::get);  // the link token, checked against the link
            return collega_attendi(r, rispondi);
        }
        if (path == "/v1/collega/info") {
            richiede(http::verb::get);
            return collega_info(r, *chi, rete, rispondi);
        }
        if (path == "/v1/collega/approva" || path == "/v1/collega/nega") {
            richiede(http::verb::post);
            return collega_decidi(r, *chi, path == "/v1/collega/approva", rispondi);
        }
        if (path == "/v1/dispositivi") {
            richiede(http::verb::get);
            return elenco_dispositivi(r, *chi, rispondi);
        }
        if (path.starts_with("/v1/dispositivi/")) {
            richiede(http::verb::delete_);
            // 16 is the length of the prefix above, so "/v1/dispositivi/ab" gives "ab". In each
            // route of this kind the number and the prefix must change together. Nothing after the
            // slash gives an empty id, which goes on to the handler.
            return scollega(r, *chi, std::string(path.substr(16)), rispondi);
        }
        if (path == "/v1/verifica/sfida") {
            senza_token(http::verb::get);
            return sfida(r, rispondi);
        }
        if (path == "/v1/verifica/invia") {
            senza_token(http::verb::post);
            return invia_codice(r, rete, rispondi);
        }
        if (path == "/v1/verifica/conferma") {
            senza_token(http::verb::post);
            return conferma_codice(r, rete, rispondi);
        }
        if (path == "/v1/account/numero") {
            richiede(http::verb::post);
            return cambia_numero(r, *chi, rispondi);
        }
        if (path == "/v1/account/elimina") {
            richiede(http::verb::post);
            return elimina_account(r, *chi, rispondi);
        }
        if (path == "/v1/keypackages") {
            richiede(http::verb::post);
            return carica_key_package(r, *chi, rispondi);
        }
        if (path.starts_with("/v1/keypackages/")) {
            richiede(http::verb::get);
            return dai_key_package(r, *chi, std::string(path.substr(16)), rete, rispondi);
        }
        if (path == "/v1/privacy/gruppi") {
            const bool leggi = r.method() == http::verb::get;
            // Any method but GET is checked against POST, so a PUT is refused with 405. The routes
            // below that use `leggi` work the same way with their own second method.
            richiede(leggi ? http::verb::get : http::verb::post);
            return leggi ? regola_gruppi(r, *chi, rispondi) : imposta_regola_gruppi(r, *chi, rispondi);
        }
        if (path == "/v1/gruppi/inviti") {
            richiede(http::verb::post);
            return registra_invito(r, *chi, rispondi);
        }
        if (path.starts_with("/v1/gruppi/inviti/")) {
            richiede(http::verb::delete_);
            return elimina_invito(r, *chi, std::string(path.substr(18)), rispondi);
        }
        if (path == "/v1/gruppi/richieste") {
            const bool leggi = r.method() == http::verb::get;
            richiede(leggi ? http::verb::get : http::verb::post);
            return leggi ? richieste_ingresso(r, *chi, rispondi) : richiedi_ingresso(r, *chi, rispondi);
        }
        if (path.starts_with("/v1/gruppi/richieste/")) {
            richiede(http::verb::delete_);
            return elimina_richiesta(r, *chi, std::string(path.substr(21)), rispondi);
        }
        if (path == "/v1/foto") {
            richiede(http::verb::put);
            return salva_foto(r, *chi, rispondi);
        }
        if (path.starts_with("/v1/foto/")) {
            const bool leggi = r.method() == http::verb::get;
            richiede(leggi ? http::verb::get : http::verb::delete_);
            const std::string fid(path.substr(9));
            // Reading needs a valid token, but dai_foto is not told whose it is; deleting is.
            return leggi ? dai_foto(r, fid, rispondi) : elimina_foto(r, *chi, fid, rispondi);
        }
        if (path == "/v1/allegati") {
            richiede(http::verb::put);
            // prepara_allegato is an argument, so it finishes first: if it refuses by throwing,
            // carica_in_memoria is never entered.
            return carica_in_memoria(r, prepara_allegato(r, *chi, r.body().size()), rispondi);
        }
        if (path.starts_with("/v1/allegati/")) {
            const bool leggi = r.method() == http::verb::get;
            richiede(leggi ? http::verb::get : http::verb::delete_);
            const std::string aid(path.substr(13));
            return leggi ? dai_allegato(r, *chi, aid, rispondi) : elimina_allegato(r, *chi, aid, rispondi);
        }
        if (path == "/v1/grandi") {
            richiede(http::verb::post);
            return crea_grande(r, *chi, rispondi);
        }
        if (path.starts_with("/v1/grandi/")) {
            const std::string_view resto = path.substr(11);
            // With no further slash the rest names a whole file, which can only be deleted here.
            // With one, as in "abc/3", it names a piece to read or write. A GET on
            // "/v1/grandi/abc" therefore gets 405.
            if (resto.find('/') == std::string_view::npos) {
                richiede(http::verb::delete_);
                return elimina_grande(r, *chi, std::string(resto), rispondi);
            }
            const bool leggi = r.method() == http::verb::get;
            richiede(leggi ? http::verb::get : http::verb::put);
            return leggi ? dai_pezzo(r, *chi, resto, rispondi)
                         : carica_in_memoria(r, prepara_pezzo(r, *chi, r.body().size()), rispondi);
        }
        if (path == "/v1/cerca") {
            richiede(http::verb::get);
            return cerca(r, *chi, rispondi);
        }
        if (path == "/v1/rubrica") {
            richiede(http::verb::post);
            return rubrica(r, *chi, rispondi);
        }
        if (path == "/v1/blocchi") {
            richiede(http::verb::post);
            return blocchi(r, *chi, rispondi);
        }
        if (path == "/v1/segnala") {
            richiede(http::verb::post);
            return segnala(r, *chi, rispondi);
        }
        if (path == "/v1/push") {
            richiede(http::verb::post);
            return push(r, *chi, rispondi);
        }
        if (path == "/v1/inviti") {
            richiede(http::verb::get);
            return stato_inviti(r, *chi, rispondi);
        }
        if (path == "/v1/inviti/accetta") {
            richiede(http::verb::post);
            return accetta_invito(r, *chi, rispondi);
        }
        if (path == "/v1/drive/codice" || path == "/v1/social/codice") {
            richiede(http::verb::post);
            // The service name is one of two literals chosen by the path, so no text from the
            // client reaches the handler as a service.
            return codice_servizio(r, *chi, path == "/v1/drive/codice" ? "drive" : "social", rispondi);
        }
        if (path == "/v1/chiamate/token") {
            richiede(http::verb::post);
            return token_chiamata(r, *chi, rispondi);
        }
        if (path == "/v1/diag/chiamata") {
            senza_token(http::verb::post);  // a beacon from a page: its session id stands for the token
            return diagnosi_chiamata(r, rispondi);
        }
        if (path == "/v1/invia") {
            richiede(http::verb::post);
            return invia(r, *chi, rete, rispondi);
        }
        if (path == "/v1/coda") {
            richiede(http::verb::get);
            return coda(r, *chi, rispondi);
        }
        if (path == "/v1/coda/conferma") {
            richiede(http::verb::post);
            return conferma(r, *chi, rispondi);
        }
        // Reached without authentication: an unknown path gets 404 with or without a token.
        rispondi(errore(r, http::status::not_found, "risorsa sconosciuta"));
    } catch (...) {
        // Refusals from the checks above and from the handlers they call end here. A callback that
        // runs after this method has returned is outside this try and must catch for itself, as
        // the one in coda does.
        rispondi(risposta_all_eccezione(r));
    }
}

void Rotte::elimina_scaduti() {
    limiti_.elimina_scaduti();
    // Uses the same clock that invia passes to invii_.usa; the two must stay on one time base.
    invii_.dimentica_pieni(magazzino_.orologio_ms());
    elimina_file_scaduti();
}

// Spends all the budgets or none. The first loop only asks and the second spends, so a request
// refused by one budget does not eat into the others. When several are exhausted the longest wait
// is reported: 20 and 300 seconds give 300.
void Rotte::entro_budget(std::initializer_list<VoceBudget> voci, const char* testo) {
    std::optional<std::int64_t> attesa;
    for (const auto& v : voci)
        if (auto a = limiti_.attesa(v.chiave, v.budget, v.usi)) attesa = std::max(attesa.value_or(0), *a);
    if (attesa) throw Rifiuto{http::status::too_many_requests, testo, attesa};
    for (const auto& v : voci) limiti_.usa(v.chiave, v.usi);
}

void Rotte::invia(const Richiesta& r, const Identita& chi, const std::string& rete, Rispondi& rispondi) {
    // The sending rate is kept per account, so its devices share it. It is charged before the body
    // is read, which means that malformed sends count as well. Trusted networks skip it.
    if (!config_.reti_fidate.contains(rete))
        if (auto attesa = invii_.usa(chi.account, magazzino_.orologio_ms()))
            throw Rifiuto{http::status::too_many_requests, "Stai inviando troppi messaggi: riprova tra poco.", attesa};
    json::object corpo = oggetto_json(r);

    std::set<std::string> account = account_json(corpo.if_contains("a"), "destinatari non validi");
    // account_json lets an empty list through, but a send needs at least one addressee.
    if (account.empty()) throw Rifiuto{http::status::bad_request, "destinatari non validi"};

    const json::value* dati = corpo.if_contains("dati");
    if (dati == nullptr || !dati->is_string() || dati->get_string().empty())
        throw Rifiuto{http::status::bad_request, "dati mancanti"};
    try {
        // Decoded only to prove that it is Base64. The result is dropped, and the text is queued
        // exactly as it was sent.
        cripto::from_base64(dati->get_string());
    } catch (const cripto::CryptoError&) {
        throw Rifiuto{http::status::bad_request, "dati non validi: serve Base64"};
    }

    std::optional<std::int64_t> scade;
    if (const json::value* durata = corpo.if_contains("durata"); durata && !durata->is_null()) {
        auto secondi = intero_json(durata);
        // Allows 1 second to 366 days, which is 31622400 seconds. The upper bound also keeps the
        // multiplication by 1000 below far from overflowing.
        if (!secondi || *secondi <= 0 || *secondi > 366LL * 24 * 3600)
            throw Rifiuto{http::status::bad_request, "durata non valida"};
        // The client gives seconds and the clock counts milliseconds: 3600 becomes 3600000 added
        // to now.
        scade = magazzino_.orologio_ms() + *secondi * 1000;
    }
    // An absent or null `durata` ends here, so every item handed to the store has an expiry.
    if (!scade) scade = magazzino_.orologio_ms() + durata_predefinita_s * 1000;

    std::optional<MessaggioDiGruppo> gruppo = di_gruppo(corpo);
    std::vector<Identita> destinatari;
    if (const json::value* d = corpo.if_contains("dispositivo"); d && !d->is_null()) {
        // A Welcome for one newly linked device: only a device of the sender's own account.
        std::string dispositivo = d->is_string() ? std::string(d->get_string()) : "";
        auto propri = magazzino_.dispositivi(chi.account);
        // A `dispositivo` that is not a string was turned into "" above and is refused here unless
        // it is in the list. The sending device is refused too, so an item cannot be addressed
        // back to its sender.
        if (dispositivo == chi.dispositivo || std::find(propri.begin(), propri.end(), dispositivo) == propri.end())
            throw Rifiuto{http::status::forbidden, "dispositivo non valido per questo account"};
        destinatari.push_back({chi.account, dispositivo});
    } else {
        // Goes to every device of the listed accounts except the one sending. A sender that lists
        // its own account thus reaches its other devices.
        destinatari = magazzino_.dispositivi(account);
        std::erase_if(destinatari,
                      [&](const Identita& d) { return d.account == chi.account && d.dispositivo == chi.dispositivo; });
    }

    // An addressee with no device is an account that no longer exists. A message to no
    // one else who exists is refused, naming the addressee; in a group the others get it.
    std::vector<std::string> mancanti;
    for (const auto& a : account)
        if (a != chi.account &&
            std::none_of(destinatari.begin(), destinatari.end(), [&](const Identita& d) { return d.account == a; }))
            mancanti.push_back(a);
    // True when at least one listed account other than the sender's still has a device.
    const bool altri = std::any_of(account.begin(), account.end(), [&](const std::string& a) {
        return a != chi.account && std::find(mancanti.begin(), mancanti.end(), a) == mancanti.end();
    });
    // With only X listed and X gone, this refuses; with X gone and Y present, Y gets the message.
    // It has to run before blocked devices are removed below, or an addressee that blocked the
    // sender would look like a vanished account and the sender would find out.
    if (!gruppo && !mancanti.empty() && !altri)
        throw Rifiuto{http::status::not_found, account_inesistente, std::nullopt, json::object{{"destinatario", mancanti.front()}}};

    // An addressee that blocked the sender does not get it, and the sender is not told.
    // A group commit still goes to every member, or their group state would part.
    if (!(gruppo && gruppo->epoch))
        if (const auto bloccano = magazzino_.bloccano(chi.account, account); !bloccano.empty())
            std::erase_if(destinatari, [&](const Identita& d) { return bloccano.contains(d.account); });

    if (gruppo) {
        // `account` is moved away here and must not be read afterwards. It holds the accounts as
        // listed, including those that are gone or were dropped for blocking.
        gruppo->destinatari = std::move(account);
        // The digest covers the Base64 text, not the decoded bytes, and is set for commits only; a
        // Welcome leaves without one.
        if (gruppo->epoch) gruppo->impronta = cripto::sha256(cripto::as_bytes(dati->get_string()));
    }
    // `destinatari` may be empty by now, for instance when every addressee has blocked the sender.
    // That is not refused here, as a refusal would give the block away.
    switch (magazzino_.accoda(chi.account, destinatari, std::string(dati->get_string()), scade, gruppo,
                              {config_.coda_max_elementi, config_.coda_max_byte})) {
        case Accodato::si: break;
        // A repeat gets the same answer as the first send, so a client that lost the reply can
        // send again. No one is woken, since nothing new was queued.
        case Accodato::gia_accodato: return rispondi(json(r, http::status::ok, R"({"accettato":true})"));
        case Accodato::epoca_sbagliata: throw Rifiuto{http::status::conflict, gruppo_cambiato};
        case Accodato::non_membro: throw Rifiuto{http::status::forbidden, "Non fai parte di questo gruppo"};
        case Accodato::coda_piena:
            throw Rifiuto{http::status::insufficient_storage,
                          "La coda di un destinatario è piena: il messaggio non è stato inviato, riprova più tardi."};
    }
    // Only after the items are queued: a parked request reads the queue as soon as it wakes, and
    // woken earlier it would answer with nothing.
    for (const auto& d : destinatari) attese_.sveglia(chiave_attesa(d));
    rispondi(json(r, http::status::ok, R"({"accettato":true})"));
}

void Rotte::rispondi_coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::array messaggi;
    // The read is bounded by limite_coda_byte, so one answer need not hold the whole queue. `seq`
    // lets the client say how far it got.
    for (auto& e : magazzino_.coda(chi, config_.limite_coda_byte))
        messaggi.push_back(json::object{{"seq", e.seq}, {"dati", std::move(e.dati)}});
    // `dv` and `rg` go out with every answer, also when there are no messages, so a poll that
    // times out still brings them up to date. `dv` is sent as a string.
    json::object out{{"messaggi", std::move(messaggi)}, {"dv", std::to_string(magazzino_.dv(chi.account))}, {"rg", magazzino_.richieste_in_attesa(chi.account)}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const std::int64_t attesa = secondi_attesa(r);
    // A wait of 0, which is also the default, never parks the request: it answers at once, with an
    // empty list if need be.
    if (attesa == 0 || magazzino_.in_coda(chi)) return rispondi_coda(r, chi, rispondi);
    // Nothing yet: hold the request (no thread) until an item arrives or the time is up.
    auto richiesta = std::make_shared<Richiesta>(r);
    // The callback outlives this call, so it owns its copies of the request, the identity and
    // `rispondi`. `this` is a bare pointer: the Rotte object must outlive every parked wait. The
    // callback reads the queue afresh, so a timeout simply gives an empty list.
    attese_.attendi(chiave_attesa(chi), std::chrono::seconds(attesa), [this, richiesta, chi, rispondi]() mutable {
        try {
            rispondi_coda(*richiesta, chi, rispondi);
        } catch (const std::exception&) {
            rispondi(errore(*richiesta, http::status::internal_server_error, "errore interno del server"));
        }
    });
}

void Rotte::conferma(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::object corpo = oggetto_json(r);
    auto fino = intero_json(corpo.if_contains("fino"));
    if (!fino || *fino < 0) throw Rifiuto{http::status::bad_request, "conferma non valida"};
    // The queue is chosen by the identity from the token, not by anything in the body, so a device
    // can confirm only its own items.
    magazzino_.conferma(chi, *fino);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

void Rotte::sfida(const Richiesta& r, Rispondi& rispondi) {
    // The same `bit_prova` goes into the challenge and to the client, which must know how much
    // work the proof takes before it calls invia_codice.
    json::object out{{"sfida", verifica_.nuova_sfida(config_.bit_prova)},
                     {"bit", config_.bit_prova},
                     {"attestazione", "spenta"}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::invia_codice(const Richiesta& r, const std::string& rete, Rispondi& rispondi) {
    // A null `sms` means that the service is off. It is tested first, so that the client's
    // challenge is not used up for nothing.
    if (config_.sms == nullptr)
        throw Rifiuto{http::status::service_unavailable, "Invio degli SMS non configurato su questo server."};
    json::object corpo = oggetto_json(r);
    std::string numero = numero_json(corpo);
    std::string sfida = testo_json(corpo, "sfida", "Verifica non valida: chiedine una nuova.");
    std::string prova = testo_json(corpo, "prova", "Prova di lavoro non valida.");
    // The proof of work is settled before any budget is touched, so requests without it cannot use
    // up the codes allowed for someone else's number.
    switch (verifica_.usa_sfida(sfida, prova)) {
        case EsitoSfida::valida:
            break;
        case EsitoSfida::non_riconosciuta:
            throw Rifiuto{http::status::bad_request, "Verifica non valida: chiedine una nuova."};
        case EsitoSfida::scaduta:
            throw Rifiuto{http::status::bad_request, "La verifica è scaduta: chiedine una nuova."};
        case EsitoSfida::prova_insufficiente:
            throw Rifiuto{http::status::bad_request, "Prova di lavoro non valida."};
        case EsitoSfida::gia_usata:
            throw Rifiuto{http::status::bad_request, "Questa verifica è già stata usata: chiedine una nuova."};
    }
    numero_libero(numero);
    // Both budgets must have room: one limits the codes sent to a number, the other those asked
    // for from a network. A lock on the number was checked just before, so a locked number spends
    // neither.
    entro_budget({{"invio|" + numero, codici_per_numero}, {"invio-rete|" + rete, codici_per_rete}},
                 "Troppi codici richiesti: riprova più tardi.");
    std::string codice = verifica_.nuovo_codice(numero);
    try {
        // By now the budgets are spent and the code exists. If sending fails they are not given
        // back, and the client must start again with a new challenge.
        config_.sms->invia(numero, codice);
    } catch (const std::exception&) {
        throw Rifiuto{http::status::service_unavailable, "Invio dell'SMS non riuscito: riprova più tardi."};
    }
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

// A number locked by failed guesses takes neither codes nor guesses until the lock ends.
void Rotte::numero_libero(const std::string& numero) {
    if (auto attesa = limiti_.bloccato(numero))
        throw Rifiuto{http::status::too_many_requests,
                      "Troppi tentativi sbagliati per questo numero: riprova più tardi.", attesa};
}

// A wrong PIN counts as a failed guess on the number, and spends a code attempt too.
void Rotte::pin_giusto(const std::string& numero, const std::optional<std::string>& impronta,
                       const std::optional<std::string>& pin) {
    // A missing PIN on a guarded account takes the failing path as well, so asking without one to
    // see whether it is needed costs an attempt.
    if (pin_ammesso(impronta, pin)) return;
    verifica_.tentativo_fallito(numero);
    limiti_.errore(numero);
    throw Rifiuto{http::status::forbidden, pin_errato};
}

// Throws the refusal for a code that is not right; a right one stays pending.
void Rotte::codice_giusto(const std::string& numero, const std::string& codice) {
    numero_libero(numero);
    // Only outcomes where a code was pending count as failed guesses. `assente` does not, as there
    // was nothing to guess. A right code is left pending because the caller may still refuse over
    // the PIN or the name, and the user can then retry with the same code.
    switch (verifica_.controlla_codice(numero, codice)) {
        case EsitoCodice::giusto:
            return;
        case EsitoCodice::errato:
            limiti_.errore(numero);
            throw Rifiuto{http::status::bad_request, "Codice errato"};
        case EsitoCodice::esaurito:
            limiti_.errore(numero);
            throw Rifiuto{http::status::too_many_requests, "Troppi tentativi sbagliati: chiedi un nuovo codice."};
        case EsitoCodice::assente:
            throw Rifiuto{http::status::bad_request, "Codice scaduto o mai richiesto: chiedine uno nuovo."};
    }
}

void Rotte::conferma_codice(const Richiesta& r, const std::string& rete, Rispondi& rispondi) {
    // Charged before the body is read, for right and wrong codes alike. It limits one network that
    // tries many numbers, which the count kept per number would not notice.
    entro_budget({{"conferma-rete|" + rete, conferme_per_rete}}, "Troppi tentativi da questa rete: riprova più tardi.");
    json::object corpo = oggetto_json(r);
    std::string numero = numero_json(corpo);
    std::string codice = testo_json(corpo, "codice", "Codice errato");
    auto pin = pin_json(corpo);
    std::optional<std::string> nome;
    if (auto dato = testo_facoltativo(corpo, "nomeUtente", "Nome utente non valido")) {
        // What nome_utente returns is used from here on, not the raw text. The form is checked
        // before the code, so a mistyped name costs no guess.
        nome = contatti::nome_utente(*dato);
        if (!nome)
            throw Rifiuto{http::status::bad_request,
                          "Nome utente non valido: da 3 a 32 caratteri tra lettere, cifre, punto e trattino basso."};
    }

    // The order matters: first the code, then the PIN, then whether the name is free. Only someone
    // who has proved control of the number learns that its account has a PIN or that a name is
    // taken.
    codice_giusto(numero, codice);
    auto esistente = magazzino_.account_del_numero(numero);
    if (esistente) pin_giusto(numero, esistente->pin, pin);
    if (nome) {
        auto proprietario = magazzino_.account_del_nome(*nome);
        // Asking for the name the account already has is no conflict. For a new number any owner
        // is one.
        if (proprietario && !(esistente && *proprietario == esistente->id))
            throw Rifiuto{http::status::conflict, "Nome utente già in uso"};
    }
    // A PIN given at registration is set when the account has none yet.
    std::optional<std::string> nuovo_pin;
    // When the account already has a PIN, the one given was checked above and changes nothing
    // here; this call cannot replace it.
    if (pin && !(esistente && esistente->pin)) {
        if (pin->size() < min_pin) throw Rifiuto{http::status::bad_request, "Il PIN deve avere almeno 6 cifre."};
        nuovo_pin = impronta_pin(*pin);
    }
    // An empty id asks for a new account; otherwise the number's account gets new credentials.
    // `nuovo_pin` and `nome` are empty when there is nothing to set.
    auto credenziali = magazzino_.registra(numero, esistente ? std::optional(esistente->id) : std::nullopt,
                                           nuovo_pin, nome);
    // Failed guesses are forgotten only once everything has passed. A right code followed by a
    // wrong PIN leaves the count as it is.
    limiti_.azzera(numero);
    // Only for the answer: it comes after registra, so the existing name is reported back and not
    // written again.
    if (!nome && esistente) nome = esistente->nome_utente;

    json::object out{{"id", credenziali.identita.account},
                     {"token", credenziali.token},
                     {"nuovo", !esistente},
                     {"nomeUtente", nome ? json::value(*nome) : json::value(nullptr)}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::cambia_numero(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    // "-" is the id of the principal device; linked devices have ids of their own.
    if (chi.dispositivo != "-") throw Rifiuto{http::status::forbidden, solo_principale};
    json::object corpo = oggetto_json(r);
    std::string numero = numero_json(corpo);
    std::string codice = testo_json(corpo, "codice", "Codice errato");
    auto pin = pin_json(corpo);
    auto proprietario = magazzino_.account_del_numero(numero);
    // Checked before the code, so a number that belongs to someone else costs no guess. The
    // account's own current number passes.
    if (proprietario && proprietario->id != chi.account)
        throw Rifiuto{http::status::conflict, "Questo numero appartiene già a un altro account."};
    // The code must have been sent to the new number, which proves that the user holds it. The PIN
    // checked next is the one of the current account, but its failures count against the new
    // number.
    codice_giusto(numero, codice);
    if (auto account = magazzino_.account_registrato(chi.account)) pin_giusto(numero, account->pin, pin);
    magazzino_.cambia_numero(chi.account, numero);
    limiti_.azzera(numero);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

void Rotte::elimina_account(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    if (chi.dispositivo != "-") throw Rifiuto{http::status::forbidden, solo_principale};
    json::object corpo = oggetto_json(r);
    auto pin = pin_json(corpo);
    auto account = magazzino_.account_registrato(chi.account);
    if (account && !pin_ammesso(account->pin, pin)) throw Rifiuto{http::status::forbidden, pin_errato};
    // The store is the one that knows which files belonged to the account, so its answer comes
    // first and the files are removed after it. A file storage that is not configured is null and
    // is skipped.
    const auto file = magazzino_.elimina_account(chi.account);
    if (config_.allegati)
        for (const auto& aid : file.allegati) config_.allegati->elimina(aid);
    if (config_.grandi)
        for (const auto& gid : file.grandi) config_.grandi->elimina(gid);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

void Rotte::carica_key_package(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::object corpo = oggetto_json(r);
    const json::value* lista = corpo.if_contains("lista");
    if (lista == nullptr || !lista->is_array())
        throw Rifiuto{http::status::bad_request, "lista di key package mancante"};
    if (lista->get_array().size() > max_key_package_richiesta)
        throw Rifiuto{http::status::bad_request, "troppi key package in una richiesta: al massimo 100"};
    std::vector<std::string> kps;
    for (const auto& v : lista->get_array()) {
        // Stays 0 for an entry that is not a string, is not Base64 or is empty, so all three meet
        // the same refusal below. This is why the catch block can be empty.
        std::size_t byte = 0;
        try {
            if (v.is_string()) byte = cripto::from_base64(v.get_string()).size();
        } catch (const cripto::CryptoError&) {
        }
        if (byte == 0 || byte > max_key_package_byte)
            throw Rifiuto{http::status::bad_request, "key package non valido: serve Base64 di 1-16384 byte"};
        // Nothing is stored until the whole list has passed, so one bad entry refuses the request
        // and leaves the stored packages as they were.
        kps.emplace_back(v.get_string());
    }
    bool sostituisci = false;
    // Absent or null means false; any other type than a boolean is refused, not taken as false.
    if (const json::value* s = corpo.if_contains("sostituisci"); s && !s->is_null()) {
        if (!s->is_bool()) throw Rifiuto{http::status::bad_request, "sostituisci non valido"};
        sostituisci = s->get_bool();
    }
    if (!magazzino_.aggiungi_key_package(chi, kps, sostituisci, max_key_package_dispositivo))
        throw Rifiuto{http::status::conflict, "Il server ha già abbastanza key package di questo dispositivo."};
    // The count is read again after the upload, so the client sees the new total.
    json::object out{{"ok", true}, {"keyPackage", magazzino_.key_package(chi)}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::dai_key_package(const Richiesta& r, const Identita& chi, const std::string& account,
                            const std::string& rete, Rispondi& rispondi) {
    if (!testo::esadecimale(account, 16)) throw Rifiuto{http::status::bad_request, "account non valido"};
    std::vector<KeyPackageDi> kps;
    auto tutti = parametro(r, "tutti");
    auto disp = parametro(r, "disp");
    // `tutti=1` wins when `disp` is given too. Any other value of `tutti` is ignored, and the
    // request then needs `disp` and `n`.
    if (tutti && *tutti == "1") {
        // Comes before the budget, so asking for an unknown account uses none of it.
        if (!magazzino_.account_esiste(account)) throw Rifiuto{http::status::not_found, account_sconosciuto};
        // Adding to a group follows the target's rule; a one-to-one chat does not.
        if (parametro(r, "scopo") == "gruppo" && account != chi.account &&
            !magazzino_.ammesso_nei_gruppi(account, chi.account))
            throw Rifiuto{http::status::forbidden, "Questa persona non accetta inviti nei gruppi da te.", std::nullopt,
                          json::object{{"privacyGruppi", true}}};
        // Each fetch uses up key packages of the target: draining them is throttled
        // (except from the operator's trusted networks, as for the load benchmarks).
        if (!config_.reti_fidate.contains(rete))
            entro_budget({{"kp|" + chi.account + "|" + account, key_package_per_coppia},
                          {"kp|" + chi.account, key_package_per_richiedente}},
                         "Troppe richieste di chiavi: riprova più tardi.");
        // A device never needs its own key package: it is not handed to it.
        kps = magazzino_.prendi_key_package(account, chi);
    } else if (disp) {
        std::string dispositivo(*disp);
        if (dispositivo != "-" && !testo::esadecimale(dispositivo, 16))
            throw Rifiuto{http::status::bad_request, "dispositivo non valido"};
        // A missing `n` becomes "", which numero rejects, so it is refused with the same text as 0
        // or 101.
        auto n = numero(parametro(r, "n").value_or(""));
        if (!n || *n < 1 || *n > static_cast<std::int64_t>(max_key_package_richiesta))
            throw Rifiuto{http::status::bad_request, "numero di key package non valido: da 1 a 100"};
        // Many at once only for one's own new device: another account's would be drained.
        if (account != chi.account)
            throw Rifiuto{http::status::forbidden, "Si possono chiedere così solo i key package dei propri dispositivi."};
        if (!magazzino_.account_esiste(account)) throw Rifiuto{http::status::not_found, account_sconosciuto};
        auto esistenti = magazzino_.dispositivi(account);
        // Tells an unknown device apart from a known one that has no packages to give.
        if (std::find(esistenti.begin(), esistenti.end(), dispositivo) == esistenti.end())
            throw Rifiuto{http::status::not_found, "Dispositivo sconosciuto"};
        // This overload takes up to `n` packages from one device, while the one above takes an
        // account and the device that is asking. `n` has already been held to 1-100.
        kps = magazzino_.prendi_key_package(Identita{account, dispositivo}, *n);
    } else {
        throw Rifiuto{http::status::bad_request, "richiesta non valida: servono tutti=1 oppure disp e n"};
    }
    json::array out;
    // Names the device of each package, so the client can tell which one it belongs to. The list
    // may be empty.
    for (auto& kp : kps) out.push_back(json::object{{"kp", std::move(kp.dati)}, {"d", std::move(kp.dispositivo)}});
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"kps", std::move(out)}})));
}

void Rotte::regola_gruppi(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    // Reads the rule of the caller's own account; another account's rule cannot be asked for here.
    RegolaGruppi regola = magazzino_.regola_gruppi(chi.account);
    json::array ammessi(regola.ammessi.begin(), regola.ammessi.end());
    rispondi(json(r, http::status::ok,
                  json::serialize(json::object{{"regola", regola.regola}, {"ammessi", std::move(ammessi)}})));
}

// Any device of the account: the one where the user changed the setting sets it, and the
// principal posts its own when it learns of the change.
void Rotte::imposta_regola_gruppi(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::object corpo = oggetto_json(r);
    RegolaGruppi regola;
    regola.regola = testo_json(corpo, "regola", regola_non_valida);
    // The stored rule is always one of these five texts, compared exactly, so "Tutti" is refused.
    // A new rule must be added here before clients can set it.
    static const std::set<std::string> regole = {"tutti", "contatti", "contatti_tranne", "solo", "nessuno"};
    if (!regole.contains(regola.regola)) throw Rifiuto{http::status::bad_request, regola_non_valida};
    // The rule is replaced as a whole: without `ammessi` an empty list is passed on, not the
    // earlier one, so a client must send the list each time it wants to keep it.
    if (const json::value* a = corpo.if_contains("ammessi"); a && !a->is_null())
        regola.ammessi = account_json(a, "ammessi non validi");
    magazzino_.imposta_regola_gruppi(chi.account, regola);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

}  // namespace server
