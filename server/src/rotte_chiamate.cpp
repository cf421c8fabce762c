// Calls: /v1/chiamate/token admits a device to the meeting server's room of a call;
// /v1/diag/chiamata takes the diagnostic lines of a call's session.
#include "rotte.h"
#include "vari/testo.h"

namespace server {

namespace {

constexpr const char* cid_non_valido = "Chiamata non valida";
constexpr std::size_t max_righe_richiesta = 200;
constexpr std::size_t max_riga_byte = 1000;
constexpr std::int64_t max_righe_sessione = 5000;
constexpr std::int64_t durata_diagnosi_ms = 24LL * 3600 * 1000;

bool booleano(const json::object& o, std::string_view chiave) {
    const json::value* v = o.if_contains(chiave);
    return v && v->is_bool() && v->get_bool();
}

std::string cid_json(const json::object& o) {
    std::string cid = testo_json(o, "cid", cid_non_valido);
    if (!testo::esadecimale(cid, 32)) throw Rifiuto{http::status::bad_request, cid_non_valido};
    return cid;
}

}  // namespace

// The identity is the account and device; a screen share and a spectator are marked. A
// call with a broadcaster (the first to ask as one) admits everyone else as a spectator:
// only the broadcaster publishes, whatever the others ask.
void Rotte::token_chiamata(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    if (config_.riunioni.segreto.empty())
        throw Rifiuto{http::status::service_unavailable, "Le chiamate non sono attive su questo server."};
    const json::object corpo = oggetto_json(r);
    const std::string cid = cid_json(corpo);
    entro_budget({{"chiamata|" + chi.account, gettoni_chiamata_per_account}}, "Troppe chiamate: riprova più tardi.");
    const std::int64_t adesso_ms = magazzino_.orologio_ms();
    bool spettatore = booleano(corpo, "spettatore");
    std::optional<std::string> conduttore;
    if (booleano(corpo, "diretta") && !spettatore)
        conduttore = magazzino_.conduttore_diretta(cid, chi.account, adesso_ms + config_.riunioni.durata_s * 1000);
    else
        conduttore = magazzino_.conduttore_diretta(cid);
    if (conduttore && *conduttore != chi.account) spettatore = true;

    Ammissione a{chi.account + "~" + chi.dispositivo, cid, !spettatore};
    if (booleano(corpo, "schermo") && !spettatore) a.identita += "__schermo";
    if (spettatore) a.identita += "__spett";
    json::object out{{"url", config_.riunioni.url}, {"token", gettone_riunioni(config_.riunioni, a, adesso_ms / 1000)}};
    if (config_.diagnosi_chiamate)
        out["diag"] = magazzino_.nuova_diagnosi(chi.account, cid, adesso_ms + durata_diagnosi_ms);
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

void Rotte::diagnosi_chiamata(const Richiesta& r, Rispondi& rispondi) {
    const json::object corpo = oggetto_json(r);
    const std::string d = testo_json(corpo, "d", "sessione non valida");
    if (!testo::esadecimale(d, 32)) throw Rifiuto{http::status::bad_request, "sessione non valida"};
    const std::string cid = cid_json(corpo);
    const json::value* v = corpo.if_contains("righe");
    if (!v || !v->is_array() || v->get_array().size() > max_righe_richiesta)
        throw Rifiuto{http::status::bad_request, "righe non valide"};
    std::vector<std::string> righe;
    for (const auto& riga : v->get_array()) {
        if (!riga.is_string()) throw Rifiuto{http::status::bad_request, "righe non valide"};
        std::string_view testo = riga.get_string();
        righe.emplace_back(testo.substr(0, max_riga_byte));
    }
    if (!magazzino_.aggiungi_diagnosi(d, cid, righe, max_righe_sessione))
        throw Rifiuto{http::status::not_found, "sessione non valida"};
    rispondi(json(r, http::status::no_content, ""));
}

}  // namespace server
