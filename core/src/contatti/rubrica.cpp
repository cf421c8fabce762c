/*
 * Looks people up on the server and matches the user's address book against it. A single search
 * sends either a number's fingerprint or a user name. The address-book match turns entries into
 * fingerprints, asks for them in batches, and splits the result into registered, newly registered
 * and absent people. It also records names and known accounts in the state, which later runs use
 * to tell who is new and e_contatto uses to recognise contacts. The contact list is read from the
 * one-to-one chats without asking the server.
 */
#include "contatti/rubrica.h"

#include <algorithm>
#include <boost/json.hpp>
#include <map>
#include <set>

#include "account/numero.h"
#include "contatti/regole.h"
#include "gruppi/chat_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace contatti {

namespace {

// Digits (at least seven) and the signs people write numbers with.
bool sembra_numero(std::string_view t) {
    // "+39 333 1234567" has twelve digits and counts as a number. "123456" has six, so cerca goes
    // on to try it as a user name.
    std::size_t cifre = 0;
    for (const char c : t) {
        if (c >= '0' && c <= '9') ++cifre;
        else if (c != ' ' && c != '+' && c != '-' && c != '(' && c != ')' && c != '.') return false;
    }
    return cifre >= 7;
}

std::string minuscolo(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes beyond ASCII can be
    // where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Voce {
    std::string numero;
    std::string nome;
};

}  // namespace

std::string cerca(Nucleo& n, const Argomenti& a) {
    return protetto([&]() -> json::value {
        // The lock only for the token: the request goes out without it.
        const std::string token = n.con_blocco([](Sessione& s) { return trasporto::token_richiesto(s.stato()); });
        const std::string testo = testo::spazi_tolti(a.stringa(0));
        std::string path;
        json::value numero = nullptr;
        if (sembra_numero(testo)) {
            const std::string normale = numero_richiesto(testo);
            path = "/v1/cerca?hash=" + impronta_numero(normale);
            numero = normale;
        } else if (const auto nome = nome_utente(testo)) {
            path = "/v1/cerca?nome=" + *nome;  // letters, digits, "_" and ".": nothing to escape
        } else {
            throw ErroreChiamata(testo_cerca_non_valido, 400);
        }
        json::value trovato = n.server_api(token).leggi(path);
        // The answer must be an object because the next step writes a field into it.
        if (!trovato.is_object()) throw ErroreChiamata(trasporto::testi::risposta_non_valida, 0);
        // Replaces whatever the answer held under "numero": the normalised number after a search
        // by number, null after one by user name.
        trovato.get_object()["numero"] = numero;
        return trovato;
    });
}

std::string trova_rubrica(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        auto& st = s.stato();
        auto api = s.server_api();
        boost::system::error_code errore;
        const json::value letta = json::parse(a.stringa(0), errore);
        if (errore || !letta.is_array()) throw ErroreChiamata("rubrica non valida", 400);
        const auto& voci = letta.get_array();
        // Entries past the limit are ignored. This count goes back as "contatti" and includes
        // entries skipped below as malformed or as my own number.
        const std::size_t considerati = std::min(voci.size(), max_rubrica);
        const std::string mio = st.numero.value_or("");
        std::map<std::string, Voce> per_impronta;
        for (std::size_t i = 0; i < considerati; ++i) {
            const auto* o = voci[i].if_object();
            if (!o) continue;
            const auto numero = normalizza_numero(stringa_di(*o, "numero"));
            if (!numero || !numero_valido(*numero) || *numero == mio) continue;
            // emplace keeps the first entry, so when two entries normalise to the same number the
            // later one's name is dropped.
            per_impronta.emplace(impronta_numero(*numero), Voce{*numero, testo::pulito(stringa_di(*o, "nome"), 64)});
        }
        // Batches of prefixes; the server answers only the full fingerprints sent with them.
        std::map<std::string, std::vector<std::string>> per_prefisso;
        for (const auto& [h, v] : per_impronta) per_prefisso[h.substr(0, 5)].push_back(h);
        std::map<std::string, json::object> trovati;
        // The inner loop advances `it`, so a batch is used up even when its answer is skipped.
        // With 2500 prefixes the requests carry 1000, 1000 and 500.
        for (auto it = per_prefisso.begin(); it != per_prefisso.end();) {
            json::array prefissi, impronte;
            for (std::size_t k = 0; k < prefissi_per_richiesta && it != per_prefisso.end(); ++k, ++it) {
                prefissi.emplace_back(it->first);
                for (const auto& h : it->second) impronte.emplace_back(h);
            }
            const json::value r = api.chiama("/v1/rubrica", json::object{{"prefissi", prefissi}, {"impronte", impronte}});
            const auto* lista = r.is_object() ? r.get_object().if_contains("trovati") : nullptr;
            if (!lista || !lista->is_array()) continue;
            for (const auto& t : lista->get_array()) {
                const auto* o = t.if_object();
                if (!o) continue;
                const std::string h = stringa_di(*o, "h"), id = stringa_di(*o, "id");
                const auto voce = per_impronta.find(h);
                // Only answers to fingerprints that were asked for are taken, with a valid account
                // id that is not mine.
                if (voce == per_impronta.end() || !identita::account_valido(id) || id == st.id.value_or("")) continue;
                const auto nu = nome_utente(stringa_di(*o, "nomeUtente"));
                trovati[h] = json::object{{"id", id},
                                          {"nome", voce->second.nome.empty() ? voce->second.numero : voce->second.nome},
                                          {"numero", voce->second.numero},
                                          {"nomeUtente", nu ? json::value(*nu) : json::value(nullptr)}};
                // This entry alone makes the account a contact for e_contatto, and so widens what
                // it may see under the "contatti" modes. An unnamed number is shown in the result
                // but not recorded here.
                if (!voce->second.nome.empty()) st.rubrica[id] = voce->second.nome;
            }
        }
        json::array out, nuovi;
        for (auto& [h, t] : trovati) {
            const std::string id(t.at("id").as_string());
            // The first completed match reports nobody as new, since everyone would be. The test
            // has to come before the insert below, which marks the account as known.
            if (st.rubrica_controllata && !st.rubrica_iscritti.contains(id)) nuovi.push_back(t);
            st.rubrica_iscritti.insert(id);
            // Moved last: the id and the copy for `nuovi` are taken from `t` before this empties
            // it.
            out.push_back(std::move(t));
        }
        std::vector<Voce> assenti;
        for (const auto& [h, v] : per_impronta)
            if (!trovati.contains(h)) assenti.push_back(v);
        // Named entries first, by name ignoring case.
        std::stable_sort(assenti.begin(), assenti.end(), [](const Voce& x, const Voce& y) {
            // "anna" comes before "Bruno", and both before entries without a name. Two unnamed
            // entries compare equal, so the stable sort leaves them in fingerprint order.
            if (x.nome.empty() != y.nome.empty()) return !x.nome.empty();
            return minuscolo(x.nome) < minuscolo(y.nome);
        });
        json::array non_iscritti;
        // Cut after sorting, so unnamed entries are the first to be left out.
        for (std::size_t i = 0; i < assenti.size() && i < max_non_iscritti; ++i)
            non_iscritti.push_back(json::object{{"nome", assenti[i].nome}, {"numero", assenti[i].numero}});
        // Set only after the whole match, so a request that throws midway does not count as the
        // first check.
        st.rubrica_controllata = true;
        s.salva();
        return json::object{{"trovati", std::move(out)},
                            {"nonIscritti", std::move(non_iscritti)},
                            {"nuovi", std::move(nuovi)},
                            {"contatti", static_cast<std::int64_t>(considerati)}};
    });
}

std::string elenco_contatti(Nucleo& n, const Argomenti&) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const auto& st = std::as_const(s.stato());
        json::array out;
        for (const auto& id : dirette(st)) {
            // dirette returned only ids whose chat is present and an object, so neither access can
            // fail here.
            const auto& chat = st.chat.at(id).get_object();
            const auto nu = nome_utente(stringa_di(chat, "nome_utente"));
            out.push_back(json::object{{"id", id},
                                       {"nome", conversazioni::nome_mostrato(st, id)},
                                       {"nomeUtente", nu ? json::value(*nu) : json::value(nullptr)}});
        }
        return json::object{{"contatti", std::move(out)}};
    });
}

}  // namespace contatti
