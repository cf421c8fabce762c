#include "rotte.h"

#include <boost/json.hpp>
#include <charconv>
#include <set>

#include "cripto/encoding.h"

namespace server {

namespace json = boost::json;

namespace {

constexpr const char* non_autorizzato = "Accesso non valido: questo dispositivo non è registrato.";
constexpr const char* gruppo_cambiato = "Il gruppo è cambiato nel frattempo: riprova tra un attimo.";
constexpr std::size_t max_destinatari = 5000;
constexpr std::int64_t max_attesa_s = 50;

std::string chiave_attesa(const Identita& d) { return d.account + "/" + d.dispositivo; }

std::string_view percorso(const Richiesta& r) {
    std::string_view target(r.target().data(), r.target().size());
    return target.substr(0, target.find('?'));
}

std::optional<std::string_view> parametro(const Richiesta& r, std::string_view nome) {
    std::string_view target(r.target().data(), r.target().size());
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == nome) return eq == std::string_view::npos ? "" : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::int64_t> numero(std::string_view text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

struct Rifiuto {
    http::status stato;
    std::string testo;
};

std::optional<std::int64_t> intero_json(const json::value* v) {
    if (v == nullptr) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->get_uint64());
    return std::nullopt;
}

json::object oggetto_json(const Richiesta& r) {
    boost::system::error_code ec;
    json::value v = json::parse(r.body(), ec);
    if (ec || !v.is_object()) throw Rifiuto{http::status::bad_request, "richiesta non valida: serve un oggetto JSON"};
    return std::move(v.get_object());
}

}  // namespace

Risposta Rotte::json(const Richiesta& r, http::status stato, const std::string& corpo) const {
    Risposta out{stato, r.version()};
    out.set(http::field::content_type, "application/json");
    out.set(http::field::cache_control, "no-store");
    auto origin = r[http::field::origin];
    if (!origin.empty() && config_.origini_pagina.count(std::string(origin))) {
        out.set(http::field::access_control_allow_origin, origin);
        out.set(http::field::vary, "Origin");
    }
    out.keep_alive(r.keep_alive());
    out.body() = corpo;
    out.prepare_payload();
    return out;
}

Risposta Rotte::errore(const Richiesta& r, http::status stato, const std::string& testo) const {
    return json(r, stato, json::serialize(json::object{{"errore", testo}}));
}

void Rotte::gestisci(const Richiesta& r, Rispondi rispondi) {
    try {
        if (r.method() == http::verb::options) {
            auto origin = r[http::field::origin];
            if (origin.empty() || !config_.origini_pagina.count(std::string(origin)))
                return rispondi(errore(r, http::status::forbidden, "origine non ammessa"));
            Risposta out = json(r, http::status::no_content, "");
            out.set(http::field::access_control_allow_methods, "GET, POST, PUT, DELETE");
            out.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
            out.set(http::field::access_control_max_age, "600");
            out.body().clear();
            out.prepare_payload();
            return rispondi(std::move(out));
        }

        std::string_view path = percorso(r);
        auto auth = r[http::field::authorization];
        std::optional<Identita> chi;
        if (auth.starts_with("Bearer ")) chi = magazzino_.autentica(std::string(auth.substr(7)));

        auto richiede = [&](http::verb metodo) {
            if (r.method() != metodo) throw Rifiuto{http::status::method_not_allowed, "metodo non ammesso"};
            if (!chi) throw Rifiuto{http::status::unauthorized, non_autorizzato};
        };

        if (path == "/v1/io") {
            richiede(http::verb::get);
            return rispondi(json(r, http::status::ok,
                                 json::serialize(json::object{{"id", chi->account},
                                                              {"dispositivo", chi->dispositivo},
                                                              {"keyPackage", 0}})));
        }
        if (path == "/v1/invia") {
            richiede(http::verb::post);
            return invia(r, *chi, rispondi);
        }
        if (path == "/v1/coda") {
            richiede(http::verb::get);
            return coda(r, *chi, rispondi);
        }
        if (path == "/v1/coda/conferma") {
            richiede(http::verb::post);
            return conferma(r, *chi, rispondi);
        }
        rispondi(errore(r, http::status::not_found, "risorsa sconosciuta"));
    } catch (const Rifiuto& rifiuto) {
        rispondi(errore(r, rifiuto.stato, rifiuto.testo));
    } catch (const std::exception&) {
        rispondi(errore(r, http::status::internal_server_error, "errore interno del server"));
    }
}


void Rotte::invia(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::object corpo = oggetto_json(r);

    const json::value* a = corpo.if_contains("a");
    if (a == nullptr || !a->is_array() || a->get_array().empty() || a->get_array().size() > max_destinatari)
        throw Rifiuto{http::status::bad_request, "destinatari non validi"};
    std::set<std::string> account;
    for (const auto& v : a->get_array()) {
        if (!v.is_string() || !id_esadecimale(std::string(v.get_string()), 16))
            throw Rifiuto{http::status::bad_request, "destinatari non validi"};
        account.insert(std::string(v.get_string()));
    }

    const json::value* dati = corpo.if_contains("dati");
    if (dati == nullptr || !dati->is_string() || dati->get_string().empty())
        throw Rifiuto{http::status::bad_request, "dati mancanti"};
    try {
        cripto::from_base64(dati->get_string());
    } catch (const cripto::CryptoError&) {
        throw Rifiuto{http::status::bad_request, "dati non validi: serve Base64"};
    }

    std::optional<std::int64_t> scade;
    if (const json::value* durata = corpo.if_contains("durata"); durata && !durata->is_null()) {
        auto secondi = intero_json(durata);
        if (!secondi || *secondi <= 0 || *secondi > 366LL * 24 * 3600)
            throw Rifiuto{http::status::bad_request, "durata non valida"};
        scade = magazzino_.orologio_ms() + *secondi * 1000;
    }

    std::optional<std::pair<std::string, std::int64_t>> commit;
    if (const json::value* c = corpo.if_contains("commit"); c && c->is_bool() && c->get_bool()) {
        const json::value* gruppo = corpo.if_contains("gruppo");
        auto epoch = intero_json(corpo.if_contains("epoch"));
        if (gruppo == nullptr || !gruppo->is_string() || !id_esadecimale(std::string(gruppo->get_string()), 34) ||
            !epoch || *epoch < 0)
            throw Rifiuto{http::status::bad_request, "commit senza gruppo o epoch validi"};
        commit.emplace(std::string(gruppo->get_string()), *epoch);
    }

    std::vector<Identita> destinatari;
    if (const json::value* d = corpo.if_contains("dispositivo"); d && !d->is_null()) {
        // A Welcome for one newly linked device: only a device of the sender's own account.
        std::string dispositivo = d->is_string() ? std::string(d->get_string()) : "";
        auto propri = magazzino_.dispositivi(chi.account);
        if (dispositivo == chi.dispositivo || std::find(propri.begin(), propri.end(), dispositivo) == propri.end())
            throw Rifiuto{http::status::forbidden, "dispositivo non valido per questo account"};
        destinatari.push_back({chi.account, dispositivo});
    } else {
        for (const auto& id : account)
            for (const auto& dispositivo : magazzino_.dispositivi(id))
                if (!(id == chi.account && dispositivo == chi.dispositivo)) destinatari.push_back({id, dispositivo});
    }

    if (!magazzino_.accoda(destinatari, std::string(dati->get_string()), scade, commit))
        throw Rifiuto{http::status::conflict, gruppo_cambiato};
    for (const auto& d : destinatari) attese_.sveglia(chiave_attesa(d));
    rispondi(json(r, http::status::ok, R"({"accettato":true})"));
}

void Rotte::rispondi_coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::array messaggi;
    for (auto& e : magazzino_.coda(chi, config_.limite_coda_byte))
        messaggi.push_back(json::object{{"seq", e.seq}, {"dati", std::move(e.dati)}});
    json::object out{{"messaggi", std::move(messaggi)}, {"dv", std::to_string(magazzino_.dv(chi.account))}, {"rg", 0}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    std::int64_t attesa = 0;
    if (auto text = parametro(r, "attendi")) {
        auto v = numero(*text);
        if (!v || *v < 0) throw Rifiuto{http::status::bad_request, "attesa non valida"};
        attesa = std::min(*v, max_attesa_s);
    }
    if (attesa == 0 || !magazzino_.coda(chi, 1).empty()) return rispondi_coda(r, chi, rispondi);
    // Nothing yet: hold the request (no thread) until an item arrives or the time is up.
    auto richiesta = std::make_shared<Richiesta>(r);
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
    magazzino_.conferma(chi, *fino);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

}  // namespace server
