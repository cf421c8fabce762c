// Finding people and dealing with them: /v1/cerca, /v1/rubrica, /v1/blocchi,
// /v1/segnala, /v1/push.
#include "rotte.h"
#include "contatti/regole.h"
#include "vari/testo.h"

namespace server {

namespace {

// Looks up accounts by name or fingerprint, matches address books, and records blocks, reports and
// push tokens. Handlers check the form of their input first, and the lookups and reports then
// charge an hourly budget kept per account, so a malformed request costs nothing there. Only after
// that do they read or write the store. Refusals leave as a thrown Rifiuto, so reaching the final
// rispondi means success.
constexpr const char* ricerca_non_valida = "richiesta non valida: serve hash oppure nome";
constexpr const char* nessun_account = "Nessun account con questo nome o numero";
constexpr const char* rubrica_non_valida = "rubrica non valida";
constexpr std::size_t lunghezza_prefisso = 5;
constexpr std::size_t max_prefissi = 1000;
constexpr std::size_t max_impronte = 5000;
constexpr std::int64_t max_blocchi = 10000;
constexpr std::size_t max_motivo = 500;
constexpr std::size_t max_messaggi_segnalati = 20;
constexpr std::size_t max_testo_segnalato = 4096;
constexpr std::size_t max_token_push = 4096;
// The rubrica handler charges one unit per fingerprint, so with a smaller hourly budget a full
// list of 5000 could never be accepted.
static_assert(max_impronte <= impronte_per_account.per_ora, "one full address book must fit in the budget");

// A list of distinct strings of `cifre` lowercase hex digits, at most `massimo` of them.
std::set<std::string> esadecimali_json(const json::value* v, std::size_t cifre, std::size_t massimo) {
    if (v == nullptr || !v->is_array()) throw Rifiuto{http::status::bad_request, rubrica_non_valida};
    // The limit applies to the array as sent, before duplicates are merged, so repeated entries
    // count. The message quotes both limits whichever list was too long.
    if (v->get_array().size() > massimo)
        throw Rifiuto{http::status::bad_request, "rubrica non valida: al massimo " + std::to_string(max_prefissi) +
                                                     " prefissi e " + std::to_string(max_impronte) + " impronte"};
    // The set merges duplicates: three entries of which two are equal leave two, and that is the
    // number rubrica charges for.
    std::set<std::string> out;
    for (const auto& x : v->get_array()) {
        if (!x.is_string() || !testo::esadecimale(x.get_string(), cifre))
            throw Rifiuto{http::status::bad_request, rubrica_non_valida};
        out.emplace(x.get_string());
    }
    return out;
}

// Checks the form of the id only. Whether the account exists is for the store to say, as blocchi
// shows with its sconosciuto case.
std::string account_valido(const json::object& o, std::string_view chiave) {
    const json::value* v = o.if_contains(chiave);
    if (v == nullptr || !v->is_string() || !testo::esadecimale(v->get_string(), 16))
        throw Rifiuto{http::status::bad_request, "account non valido"};
    return std::string(v->get_string());
}

// Valid UTF-8 of at most `massimo` characters; the size in bytes is bounded before counting.
bool entro(std::string_view testo, std::size_t massimo) {
    // A UTF-8 character takes at most 4 bytes, so the first test refuses no text within the limit:
    // 500 characters allow up to 2000 bytes. It also spares the later tests from scanning huge
    // input, and characters are counted only once the encoding is known to be valid.
    return testo.size() <= 4 * massimo && testo::utf8_valido(testo) && testo::caratteri(testo) <= massimo;
}

// The evidence of a report, rebuilt from the checked fields only.
json::array messaggi_segnalati(const json::value* v) {
    constexpr const char* non_validi = "messaggi non validi";
    // An empty array is accepted, so a report may come without messages, but the field itself must
    // be present.
    if (v == nullptr || !v->is_array() || v->get_array().size() > max_messaggi_segnalati)
        throw Rifiuto{http::status::bad_request, non_validi};
    json::array out;
    for (const auto& m : v->get_array()) {
        if (!m.is_object()) throw Rifiuto{http::status::bad_request, non_validi};
        const auto ts = intero_json(m.get_object().if_contains("ts"));
        const json::value* testo = m.get_object().if_contains("testo");
        // The null test must precede the uses of testo, which is missing when the message has no
        // such field. A ts of 0 passes, a negative one does not.
        if (!ts || *ts < 0 || testo == nullptr || !testo->is_string() || !entro(testo->get_string(), max_testo_segnalato))
            throw Rifiuto{http::status::bad_request, non_validi};
        out.push_back(json::object{{"ts", *ts}, {"testo", testo->get_string()}});
    }
    return out;
}

// An account without a user name gets no nomeUtente key at all, rather than a null one.
json::object trovato_json(const std::string& id, const std::optional<std::string>& nome) {
    json::object out{{"id", id}};
    if (nome) out["nomeUtente"] = *nome;
    return out;
}

}  // namespace

void Rotte::cerca(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const auto parametri = parametri_decodificati(r, ricerca_non_valida);
    // Exactly one parameter is accepted, so hash and nome together, or either one repeated, are
    // refused. The size test also guards the access to the first element.
    if (parametri.size() != 1 || (parametri[0].first != "hash" && parametri[0].first != "nome"))
        throw Rifiuto{http::status::bad_request, ricerca_non_valida};
    const auto& [chiave, valore] = parametri[0];
    std::optional<std::string> nome;
    if (chiave == "nome") {
        // The value returned by the name rule, not the raw parameter, is what gets looked up and
        // sent back.
        nome = contatti::nome_utente(valore);
        if (!nome) throw Rifiuto{http::status::bad_request, "Nome utente non valido"};
    } else if (!testo::esadecimale(valore, 64)) {
        throw Rifiuto{http::status::bad_request, "Impronta non valida"};
    }
    // Every well-formed search is charged, whether or not it finds someone, which limits guessing
    // names and numbers.
    entro_budget({{"cerca|" + chi.account, ricerche_per_account}}, "Troppe ricerche: riprova più tardi.");
    std::optional<AccountRegistrato> trovato;
    if (nome) {
        // The name lookup gives just an id, so the record is completed by hand with no
        // fingerprint; both paths then share the answer below.
        if (auto id = magazzino_.account_del_nome(*nome)) trovato = AccountRegistrato{*id, std::nullopt, nome};
    } else {
        trovato = magazzino_.account_dell_impronta(valore);
    }
    if (!trovato) throw Rifiuto{http::status::not_found, nessun_account};
    rispondi(json(r, http::status::ok, json::serialize(trovato_json(trovato->id, trovato->nome_utente))));
}

// Only what the caller sent in full is answered: a prefix alone finds nobody, so the
// directory cannot be read out by prefixes.
void Rotte::rubrica(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const json::object corpo = oggetto_json(r);
    const auto prefissi = esadecimali_json(corpo.if_contains("prefissi"), lunghezza_prefisso, max_prefissi);
    auto impronte = esadecimali_json(corpo.if_contains("impronte"), 64, max_impronte);
    // Besides the call itself, each distinct fingerprint is charged, before the prefix filter: 300
    // sent cost 300 even if no prefix matches. An empty list adds nothing to the second budget.
    entro_budget({{"rubrica|" + chi.account, rubriche_per_account},
                  {"impronte|" + chi.account, impronte_per_account, static_cast<std::int64_t>(impronte.size())}},
                 "Troppe ricerche nella rubrica: riprova più tardi.");
    // Keeps a fingerprint only if its first 5 digits were also sent as a prefix: one starting with
    // "ab12c" needs "ab12c" in prefissi. The cut is always in range because each entry was checked
    // to have 64 digits.
    std::erase_if(impronte, [&](const std::string& h) { return !prefissi.contains(h.substr(0, lunghezza_prefisso)); });
    json::array trovati;
    for (const auto& t : magazzino_.account_delle_impronte(impronte, chi.account)) {
        json::object voce = trovato_json(t.id, t.nome_utente);
        // Echoes the fingerprint so the client can tell which of its entries this account answers.
        voce["h"] = t.impronta;
        trovati.push_back(std::move(voce));
    }
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"trovati", std::move(trovati)}})));
}

void Rotte::blocchi(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const json::object corpo = oggetto_json(r);
    const std::string id = account_valido(corpo, "id");
    const json::value* blocca = corpo.if_contains("blocca");
    // Only a JSON boolean will do: a missing value, 1 or "true" gets 400 instead of being taken
    // for one choice or the other.
    if (blocca == nullptr || !blocca->is_bool()) throw Rifiuto{http::status::bad_request, "blocca non valido"};
    if (id == chi.account) throw Rifiuto{http::status::bad_request, "Non puoi bloccare te stesso"};
    // One call serves both directions, with the boolean choosing between block and unblock. Each
    // outcome except fatto throws, so the ok below is sent only for a stored change.
    switch (magazzino_.blocca(chi.account, id, blocca->get_bool(), max_blocchi)) {
        case EsitoBlocco::fatto: break;
        case EsitoBlocco::sconosciuto: throw Rifiuto{http::status::not_found, "Account sconosciuto"};
        case EsitoBlocco::troppi:
            throw Rifiuto{http::status::bad_request, "Hai già bloccato " + std::to_string(max_blocchi) +
                                                         " account: sbloccane qualcuno."};
    }
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

void Rotte::segnala(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const json::object corpo = oggetto_json(r);
    const std::string contatto = account_valido(corpo, "contatto");
    const std::string motivo = testo_json(corpo, "motivo", "motivo non valido");
    if (!entro(motivo, max_motivo)) throw Rifiuto{http::status::bad_request, "motivo non valido"};
    const json::array messaggi = messaggi_segnalati(corpo.if_contains("messaggi"));
    // Charged after all the fields are checked, so a malformed report does not use up the
    // reporter's allowance.
    entro_budget({{"segnala|" + chi.account, segnalazioni_per_account}}, "Troppe segnalazioni: riprova più tardi.");
    magazzino_.salva_segnalazione(chi.account, contatto, motivo, json::serialize(messaggi));
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

// The token is only kept: this server has no push service to send through.
void Rotte::push(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    const json::object corpo = oggetto_json(r);
    static const std::set<std::string, std::less<>> piattaforme = {"android", "ios", "web", "desktop"};
    const std::string piattaforma = testo_json(corpo, "piattaforma", "piattaforma non valida");
    if (!piattaforme.contains(piattaforma)) throw Rifiuto{http::status::bad_request, "piattaforma non valida"};
    const std::string token = testo_json(corpo, "token", "token non valido");
    // The empty token needs its own test, since entro accepts empty text; an empty motivo in
    // segnala does pass.
    if (token.empty() || !entro(token, max_token_push)) throw Rifiuto{http::status::bad_request, "token non valido"};
    // Saved under the full identity, account and device, not under the account alone.
    magazzino_.salva_push(chi, piattaforma, token);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

}  // namespace server
