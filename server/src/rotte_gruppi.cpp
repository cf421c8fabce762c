// Group invitation links and the requests to join through them: /v1/gruppi/….
#include <boost/json.hpp>

#include "rotte.h"
#include "vari/testo.h"

namespace server {

namespace {

// Registers and revokes invitation links, and carries requests to join from the applicant to the
// link's owner. An applicant names an invitation and adds a proof; the store saves the request and
// returns the owner, whose waiting devices are then woken. The owner lists the pending requests
// with their proofs and deletes them one by one. The caps declared here are passed to the store,
// which applies them and reports the outcome.
constexpr const char* invito_non_valido = "invito non valido";
constexpr std::int64_t max_inviti_account = 1000;
constexpr std::int64_t max_richieste_invito = 200;
constexpr std::int64_t max_richieste_elenco = 500;

std::string invito_valido(std::string_view id) {
    if (!testo::esadecimale(id, 32)) throw Rifiuto{http::status::bad_request, invito_non_valido};
    return std::string(id);
}

}  // namespace

void Rotte::registra_invito(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::object corpo = oggetto_json(r);
    const std::string id = invito_valido(testo_json(corpo, "id", invito_non_valido));
    // An id held by another account gives 409 and a full allowance 400. Only registrato leaves the
    // switch without throwing.
    switch (magazzino_.registra_invito(chi.account, id, max_inviti_account)) {
        case EsitoInvito::registrato: break;
        case EsitoInvito::di_altri: throw Rifiuto{http::status::conflict, "invito già in uso"};
        case EsitoInvito::troppi:
            throw Rifiuto{http::status::bad_request, "Hai già " + std::to_string(max_inviti_account) +
                                                         " link d'invito attivi: revocane qualcuno."};
    }
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

// Another account's link answers as an unknown one: its existence is not told.
void Rotte::elimina_invito(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi) {
    if (!magazzino_.elimina_invito(chi.account, invito_valido(id)))
        throw Rifiuto{http::status::not_found, "invito non trovato"};
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

// The proof comes from the link's secret, which only the owner knows: here only its form.
void Rotte::richiedi_ingresso(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::object corpo = oggetto_json(r);
    const std::string invito = invito_valido(testo_json(corpo, "invito", invito_non_valido));
    const std::string prova = testo_json(corpo, "prova", "prova non valida");
    if (!testo::esadecimale(prova, 64)) throw Rifiuto{http::status::bad_request, "prova non valida"};
    // Charged to the applicant after the form checks, so a mistyped link costs nothing, while a
    // well-formed one that does not exist does count.
    entro_budget({{"rg|" + chi.account, richieste_gruppo_per_account}},
                 "Troppe richieste di ingresso nei gruppi: riprova più tardi.");
    // This cap is on the invitation, not the applicant: once 200 requests are waiting, further
    // ones get 429 whoever sends them.
    auto nuova = magazzino_.richiedi_ingresso(invito, chi.account, prova, max_richieste_invito);
    // Every refusal must throw here, because the code below relies on the owner and the request id
    // of a stored request.
    switch (nuova.esito) {
        case NuovaRichiesta::Esito::fatta: break;
        case NuovaRichiesta::Esito::invito_sconosciuto:
            throw Rifiuto{http::status::not_found, "Link d'invito non valido o revocato"};
        case NuovaRichiesta::Esito::troppe:
            throw Rifiuto{http::status::too_many_requests,
                          "Questo gruppo ha già troppe richieste in attesa: riprova più tardi."};
    }
    // The owner's devices waiting on their queue learn of it now.
    for (const auto& dispositivo : magazzino_.dispositivi(nuova.proprietario))
        attese_.sveglia(chiave_attesa(Identita{nuova.proprietario, dispositivo}));
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"ok", true}, {"id", nuova.id}})));
}

void Rotte::richieste_ingresso(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    json::array elenco;
    // The loop variable is a non-const reference so that the strings can be moved into the JSON
    // instead of copied. One answer holds at most 500 requests.
    for (auto& q : magazzino_.richieste_ingresso(chi.account, max_richieste_elenco))
        elenco.push_back(json::object{{"id", std::move(q.id)},
                                      {"invito", std::move(q.invito)},
                                      {"account", std::move(q.account)},
                                      {"prova", std::move(q.prova)}});
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"richieste", std::move(elenco)}})));
}

void Rotte::elimina_richiesta(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi) {
    if (!testo::esadecimale(id, 32)) throw Rifiuto{http::status::bad_request, "richiesta non valida"};
    // The caller's account goes along with the id, and a request the store does not delete for
    // that account gets 404.
    if (!magazzino_.elimina_richiesta(chi.account, id)) throw Rifiuto{http::status::not_found, "richiesta non trovata"};
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

}  // namespace server
