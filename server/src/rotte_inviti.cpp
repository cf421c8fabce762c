// Friend invitations and the codes that link the storage and social services:
// /v1/inviti, /v1/inviti/accetta, /v1/drive/codice, /v1/social/codice.
#include "rotte.h"
#include "contatti/regole.h"
#include "vari/testo.h"

namespace server {

namespace {

constexpr const char* invito_non_valido = "Invito non valido";
constexpr std::int64_t attesa_invitato_ms = 3LL * 24 * 3600 * 1000;  // an invited account counts from then
constexpr std::int64_t gb_massimi = 20;
constexpr std::int64_t durata_codice_s = 600;

}  // namespace

void Rotte::accetta_invito(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const json::object corpo = oggetto_json(r);
    const std::string da = testo_json(corpo, "da", invito_non_valido);
    std::string invitante;
    if (da.starts_with('@')) {
        const auto nome = contatti::nome_utente(da);
        if (!nome) throw Rifiuto{http::status::bad_request, invito_non_valido};
        // A name tells whether it exists, as a search does: it draws on the same budget.
        entro_budget({{"cerca|" + chi.account, ricerche_per_account}}, "Troppe ricerche: riprova più tardi.");
        const auto id = magazzino_.account_del_nome(*nome);
        if (!id) throw Rifiuto{http::status::not_found, invito_non_valido};
        invitante = *id;
    } else if (testo::esadecimale(da, 16)) {
        invitante = da;
    } else {
        throw Rifiuto{http::status::bad_request, invito_non_valido};
    }
    if (invitante == chi.account) throw Rifiuto{http::status::bad_request, "Non puoi invitare te stesso"};
    switch (magazzino_.accetta_invito(chi.account, invitante)) {
        case EsitoAccettazione::accettato: break;
        case EsitoAccettazione::sconosciuto: throw Rifiuto{http::status::not_found, invito_non_valido};
        case EsitoAccettazione::altro_invitante: throw Rifiuto{http::status::conflict, "Hai già accettato un invito"};
    }
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"invitante", invitante}})));
}

void Rotte::stato_inviti(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const StatoInviti s = magazzino_.stato_inviti(chi.account, attesa_invitato_ms);
    const std::int64_t gb = std::min(s.invitati + (s.premiato ? 1 : 0), gb_massimi);
    json::object out{{"invitati", s.invitati}, {"inAttesa", s.in_attesa}, {"gb", gb},
                     {"gbMax", gb_massimi},    {"premiato", s.premiato},  {"drive", s.drive}};
    rispondi(json(r, http::status::ok, json::serialize(out)));
}

// The services outside this server take the code from the person and redeem it with the
// operator command riscatta-codice.
void Rotte::codice_servizio(const Richiesta& r, const Identita& chi, const std::string& tipo, Rispondi& rispondi) {
    const std::string codice = magazzino_.nuovo_codice_servizio(chi.account, tipo, durata_codice_s * 1000);
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"codice", codice}, {"scadeS", durata_codice_s}})));
}

}  // namespace server
