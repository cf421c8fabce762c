/*
 * Reads, changes, sends and applies the settings of a group. One table ties a setting's record
 * field to its payload name and kind, and the loops that copy, clean, send and compare run over
 * it. A local command edits a copy of the settings, has the rights checked and calls
 * `diffondi_info`, which sends the full set under the next `info_v` and then stores it. A received
 * set goes through `applica_info`, which weighs version and sender before it writes. Both ways use
 * `valore_pulito`, so sender and receiver store the same form.
 */
#include "gruppi/impostazioni_gruppo.h"

#include <algorithm>
#include <boost/json.hpp>

#include "gruppi/righe_gruppo.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/gestione_chat.h"
#include "messaggi/payload.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace conversazioni {
namespace {

using messaggi::intero_di;
using messaggi::vero_di;

constexpr const char* solo_nei_gruppi = "Gli argomenti sono disponibili solo nei gruppi.";
constexpr const char* indica_si = "Indica se attivare gli argomenti.";
constexpr const char* nome_argomento_mancante = "Dai un nome all'argomento.";
constexpr const char* argomento_non_trovato = "Argomento non trovato.";
constexpr const char* serve_un_admin = "Serve almeno un amministratore";
constexpr std::size_t max_nome_argomento = 64;
constexpr std::size_t max_emoji_argomento = 8;
// Also bounds the admin list a peer's payload can put in the record.
constexpr std::size_t max_admin = 1000;

// The kind picks the cleaning rule in `valore_pulito`. `gruppo_imposta` also goes by it, leaving
// `account`, `argomenti` and `gruppo` values alone.
enum class Genere { interruttore, numero, testo, account, argomenti, gruppo };

// The two names can differ: `solo_admin_info` in the record travels as `soloAdminInfo`.
struct Impostazione {
    const char* campo;   // in the chat record
    const char* membro;  // in payloads and answers
    Genere genere;
};

// A new row is at once copied, sent, received and compared. If it is a switch, a number or a text,
// `gruppo_imposta` accepts it too, unless excluded there by name as `canale` is. Changing a
// `membro` breaks the exchange with devices that use the old name: they read the setting as
// missing, hence as its default.
constexpr Impostazione impostazioni[] = {
    {"admin", "admin", Genere::account},
    {"descrizione", "descrizione", Genere::testo},
    {"solo_admin_scrivono", "soloAdminScrivono", Genere::interruttore},
    {"solo_admin_info", "soloAdminInfo", Genere::interruttore},
    {"solo_admin_media", "soloAdminMedia", Genere::interruttore},
    {"membri_aggiungono", "membriAggiungono", Genere::interruttore},
    {"lento", "lento", Genere::numero},
    {"approvazione", "approvazione", Genere::interruttore},
    {"community", "community", Genere::gruppo},
    {"canale", "canale", Genere::interruttore},
    {"argomenti_attivi", "argomentiAttivi", Genere::interruttore},
    {"argomenti", "argomenti", Genere::argomenti},
    {"commenti", "commenti", Genere::interruttore},
};

// A topic of a peer's payload in its bounds; nullopt when it has no proper id or name.
std::optional<json::object> argomento_pulito(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    const std::string id = stringa_di(o, "id");
    const std::string nome = testo::pulito(stringa_di(o, "nome"), max_nome_argomento);
    // A bad id or name drops the whole topic, while the emoji is just cleaned and cut.
    if (!messaggi::id_valido(id) || nome.empty()) return std::nullopt;
    return json::object{{"id", id},
                        {"nome", nome},
                        {"emoji", testo::pulito(stringa_di(o, "emoji"), max_emoji_argomento)},
                        {"chiuso", vero_di(o, "chiuso")}};
}

// A setting's value as the record keeps it: what a peer or an old record holds that is
// out of form becomes the default.
json::value valore_pulito(Genere genere, const json::value* v) {
    // `v` may be null, for a field that is missing; each case then gives its default.
    switch (genere) {
        case Genere::interruttore: return v && v->is_bool() && v->get_bool();
        case Genere::numero: {
            // Just a signed integer counts: a fraction or a text becomes 0.
            const std::int64_t n = v && v->is_int64() ? v->get_int64() : 0;
            // For example -5 becomes 0 and 90000 becomes 86400.
            return std::clamp<std::int64_t>(n, 0, max_lento_s);
        }
        case Genere::testo: return json::value(v && v->is_string() ? testo::pulito(v->get_string(), max_descrizione) : "");
        case Genere::gruppo:
            return json::value(v && v->is_string() && testo::esadecimale(v->get_string(), 34) ? std::string(v->get_string()) : "");
        case Genere::account: {
            std::vector<std::string> out;
            // The first of several equal ids is kept, in the order given; invalid ids do not count
            // towards the limit.
            for (auto& a : stringhe(v))
                if (identita::account_valido(a) && std::find(out.begin(), out.end(), a) == out.end() && out.size() < max_admin)
                    out.push_back(std::move(a));
            return come_array(out);
        }
        case Genere::argomenti: {
            json::array out;
            // Topics past the limit are dropped without an error, which is why `argomento_nuovo`
            // checks the number itself.
            if (v && v->is_array())
                for (const auto& a : v->get_array())
                    if (auto pulito = argomento_pulito(a); pulito && out.size() < max_argomenti) out.push_back(std::move(*pulito));
            return out;
        }
    }
    return nullptr;
}

ChatGruppo apri_per_comando(Sessione& s, const Dati& d, bool solo_gruppi = true) {
    return apri_chat_gruppo(s, d.stringa("chat"), messaggi::chat_non_trovata_comando, solo_gruppi);
}

// Topics are a group's, changed by its admins.
ChatGruppo apri_per_argomenti(Sessione& s, const Dati& d) {
    // Opened with `solo_gruppi` false so that a 1:1 chat gets as far as the test below, with its
    // own message about topics.
    auto g = apri_per_comando(s, d, false);
    if (!e_gruppo(g.chat(s))) throw ErroreChiamata(solo_nei_gruppi, 400);
    g.richiedi(s, Diritto::impostare, solo_admin);
    return g;
}

// Puts an empty array in place of a missing or wrong value, so the reference can be filled at
// once. It points into `chat` and lives no longer than that array.
json::array& argomenti_di(json::object& chat) {
    auto& v = chat["argomenti"];
    if (!v.is_array()) v = json::array{};
    return v.get_array();
}

// Throws when the id is unknown, so the pointer is never null. It points into the array: adding or
// erasing topics makes it invalid.
json::object* argomento(json::object& chat, const std::string& id) {
    for (auto& a : argomenti_di(chat))
        if (a.is_object() && stringa_di(a.get_object(), "id") == id) return &a.get_object();
    throw ErroreChiamata(argomento_non_trovato, 400);
}

json::value ok() { return json::object{{"ok", true}}; }


}  // namespace

// Values are copied raw and missing fields stay missing. `ingressi` comes along because
// `diffondi_info` builds its payload from this copy, and newcomers would otherwise not get the
// join epochs.
json::object copia_impostazioni(const json::object& chat) {
    json::object out;
    for (const auto& i : impostazioni)
        if (const auto* v = chat.if_contains(i.campo)) out[i.campo] = *v;
    if (const auto* v = chat.if_contains("ingressi")) out["ingressi"] = *v;
    return out;
}

std::string descrizione_pulita(std::string_view t) { return testo::pulito(t, max_descrizione); }

// Goes over the table, not the record, so a setting the record lacks still appears, with its
// default.
json::object impostazioni_in_chiaro(const json::object& chat) {
    json::object out;
    for (const auto& i : impostazioni) out[i.membro] = valore_pulito(i.genere, chat.if_contains(i.campo));
    return out;
}

// Carries the full set, not the differences: a receiver that missed earlier versions is up to date
// after one payload.
json::object payload_info(const json::object& chat, std::int64_t v) {
    json::object out{{"t", "gruppo_info"}, {"v", v}};
    for (auto& [k, val] : impostazioni_in_chiaro(chat)) out[k] = val;
    if (const auto* ingressi = chat.if_contains("ingressi"); ingressi && ingressi->is_object()) out["ingressi"] = *ingressi;
    return out;
}

void diffondi_info(Sessione& s, const ChatGruppo& g, const json::object& nuovo) {
    // With `info_v` at 3 the payload goes out as version 4; the record still says 3 until the send
    // has succeeded.
    const std::int64_t v = intero_di(g.chat(s), "info_v") + 1;
    messaggi::invia_payload(s, g.id, payload_info(nuovo, v));
    // Kept only once it went out: a failed send leaves the settings as everybody has them.
    json::object& chat = g.chat(s);
    // Cleaned as in the payload, so this record matches what receivers store. The `ingressi` of
    // `nuovo` is not written back.
    for (const auto& i : impostazioni) chat[i.campo] = valore_pulito(i.genere, nuovo.if_contains(i.campo));
    chat["info_v"] = v;
    // The sender is kept with the version because `applica_info` needs it to settle two payloads
    // of equal version.
    chat["info_da"] = g.io;
    s.salva();
}

bool applica_info(Sessione& s, const std::string& chat_id, const ChatGruppo& g, const std::string& mittente,
                  const json::object& payload) {
    // `chat_id` must name an existing chat: the result is used without a test.
    json::object& chat = *messaggi::trova_chat(s.stato(), chat_id);
    const std::int64_t v = intero_di(payload, "v");
    const std::int64_t attuale = intero_di(chat, "info_v");
    const std::string da = stringa_di(chat, "info_da");
    // Holding version 5 from "b", a 5 from "a" replaces it, a 5 from "c" is dropped, and a 6 goes
    // on to the rights check whoever sent it.
    const bool nuovo = v > attuale || (v == attuale && v > 0 && !da.empty() && mittente < da);
    if (v <= 0 || !nuovo) return false;
    // Rights are judged on the settings held now, not on the payload's, which may name its own
    // sender as admin.
    const bool admin = e_admin(chat, g.ordine, mittente);
    // A repeat of the current settings for newcomers: what a device just added takes from
    // whoever added it, and what nobody else shows as a change.
    const bool ripetuto = vero_di(payload, "ripetuto");
    const bool esordio = ripetuto && e_esordio(chat, mittente);
    json::object dopo = copia_impostazioni(chat);
    // A field missing from the payload becomes its default; it does not keep the current value.
    for (const auto& i : impostazioni) dopo[i.campo] = valore_pulito(i.genere, payload.if_contains(i.membro));
    if (!admin && !esordio) {
        // Without admin rights only the description may change, and only where everybody may.
        if (!ha_diritto(chat, g.ordine, mittente, Diritto::info)) return false;
        // Both sides are compared in cleaned form, so a record without `lento` equals a payload
        // with 0. One other difference refuses the whole payload, description included.
        for (const auto& i : impostazioni)
            if (std::string_view(i.campo) != "descrizione" &&
                valore_pulito(i.genere, chat.if_contains(i.campo)) != dopo[i.campo])
                return false;
    }

    std::vector<std::string> nuovi_admin;
    // The admins in effect before the change, so the new ones can be told from those who already
    // had the role.
    const auto admin_prima = amministratori(chat, g.ordine);
    for (const auto& a : stringhe(dopo.if_contains("admin")))
        if (std::find(admin_prima.begin(), admin_prima.end(), a) == admin_prima.end())
            nuovi_admin.push_back(a == g.io ? "" : nome_mostrato(s.stato(), a));
    // Built before the record is overwritten, because the lines come from comparing `chat` with
    // `dopo`.
    const auto righe = ripetuto || mittente == g.io
                           ? std::vector<std::string>{}
                           : righe_impostazioni(nome_mostrato(s.stato(), mittente), chat, dopo, nuovi_admin);
    if (esordio)
        if (const auto* ingressi = payload.if_contains("ingressi"); ingressi && ingressi->is_object()) {
            // Replaces the join epochs instead of merging them; entries with an invalid account or
            // a negative epoch are skipped, and at most 5000 are taken. Outside this first repeat,
            // the epochs already held stay.
            json::object presi;
            for (const auto& [account, epoca] : ingressi->get_object())
                if (identita::account_valido(account) && epoca.is_int64() && epoca.get_int64() >= 0 && presi.size() < max_admin * 5)
                    presi[account] = epoca.get_int64();
            dopo["ingressi"] = std::move(presi);
        }
    dopo["info_v"] = v;
    dopo["info_da"] = mittente;
    // The settings are written just here, after the last possible refusal, so a payload that is
    // turned down changes nothing. Fields not in `dopo`, such as the messages, are untouched.
    for (auto& [k, val] : dopo) chat[k] = std::move(val);
    for (const auto& riga : righe) aggiungi_riga(s, chat_id, riga);
    return true;
}

// Reads the record directly, so it also answers when the chat's MLS group is not available: the
// order is then empty, `sonoAdmin` is false and the admins are those stored.
json::value gruppo_info(Sessione& s, const Dati& d) {
    const json::object* chat = messaggi::trova_chat(s.stato(), d.stringa("chat"));
    if (!chat) throw ErroreChiamata(messaggi::chat_non_trovata_comando, 404);
    if (!e_gruppo(*chat)) throw ErroreChiamata(non_e_gruppo, 400);
    json::object out = impostazioni_in_chiaro(*chat);
    // Invitations and requests are not in the settings table, so they are added here and do not
    // travel in "gruppo_info".
    out["inviti"] = chat->contains("inviti") ? chat->at("inviti") : json::array{};
    out["richieste"] = chat->contains("richieste") ? chat->at("richieste") : json::array{};
    auto gruppo = messaggi::gruppo_della_chat(s, *chat);
    const auto ordine = gruppo ? ordine_membri(*chat, *gruppo) : std::vector<MembroGruppo>{};
    // The admins in effect: with none named, the oldest member.
    if (gruppo) out["admin"] = come_array(amministratori(*chat, ordine));
    out["sonoAdmin"] = gruppo && e_admin(*chat, ordine, s.stato().id.value_or(""));
    if (vero_di(*chat, "canale")) {
        const auto admin = amministratori(*chat, ordine);
        // Subscribers of a channel are the members who are not admins: 10 members with 2 admins
        // give 8.
        out["iscritti"] = std::count_if(ordine.begin(), ordine.end(), [&](const MembroGruppo& m) {
            return std::find(admin.begin(), admin.end(), m.account) == admin.end();
        });
    }
    return out;
}

json::value gruppo_imposta(Sessione& s, const Dati& d) {
    auto g = apri_per_comando(s, d);
    json::object nuovo = copia_impostazioni(g.chat(s));
    bool altro = false;
    for (const auto& i : impostazioni) {
        const json::value* v = d.campo(i.membro);
        // A missing or null field keeps its current value, so a command can send just what it
        // changes. Admins and topics have their own commands.
        if (!v || v->is_null() || i.genere == Genere::account || i.genere == Genere::argomenti ||
            i.genere == Genere::gruppo || std::string_view(i.campo) == "canale")
            continue;
        if (std::string_view(i.campo) != "descrizione") altro = true;
        // A value of the wrong type is not refused but becomes the default: `lento` given as text
        // ends as 0.
        nuovo[i.campo] = valore_pulito(i.genere, v);
    }
    // Checked after the loop because the right needed depends on the fields found: the description
    // alone asks for `info`, anything else for `impostare`. Nothing has been sent or stored yet.
    g.richiedi(s, altro ? Diritto::impostare : Diritto::info, solo_admin);
    diffondi_info(s, g, nuovo);
    return ok();
}

json::value gruppo_admin(Sessione& s, const Dati& d) {
    auto g = apri_per_comando(s, d);
    g.richiedi(s, Diritto::impostare, solo_admin);
    const std::string membro_id = d.stringa("membro");
    if (!membro(g.ordine, membro_id)) throw ErroreChiamata(non_nel_gruppo, 400);
    const bool diventa = d.booleano("admin");
    json::object nuovo = copia_impostazioni(g.chat(s));
    // Starts from the admins in effect, not the stored list. With none named and "a" the oldest
    // member, promoting "b" stores "a" and "b"; from the empty stored list, "a" would lose the
    // role.
    auto admin = amministratori(nuovo, g.ordine);
    // Removed in both cases, so promoting someone who is already an admin does not list them
    // twice.
    std::erase(admin, membro_id);
    if (diventa) admin.push_back(membro_id);
    // Taking the role from the last admin stops here, before anything is sent.
    if (admin.empty()) throw ErroreChiamata(serve_un_admin, 400);
    nuovo["admin"] = come_array(admin);
    diffondi_info(s, g, nuovo);
    if (membro_id != g.io)
        aggiungi_riga(s, g.id, componi(diventa ? righe::ora_admin : righe::non_piu_admin, {nome_mostrato(s.stato(), membro_id)}));
    // `diffondi_info` saved before the chat line was added, so the line needs this second save.
    s.salva();
    return ok();
}

json::value argomenti_attiva(Sessione& s, const Dati& d) {
    auto g = apri_per_argomenti(s, d);
    const json::value* si = d.campo("si");
    // A missing or non-boolean value is an error here, not a silent "off".
    if (!si || !si->is_bool()) throw ErroreChiamata(indica_si, 400);
    json::object nuovo = copia_impostazioni(g.chat(s));
    nuovo["argomenti_attivi"] = si->get_bool();
    diffondi_info(s, g, nuovo);
    return ok();
}

json::value argomento_nuovo(Sessione& s, const Dati& d) {
    auto g = apri_per_argomenti(s, d);
    const std::string nome = testo::pulito(d.stringa("nome"), max_nome_argomento);
    if (nome.empty()) throw ErroreChiamata(nome_argomento_mancante, 400);
    json::object nuovo = copia_impostazioni(g.chat(s));
    auto& argomenti = argomenti_di(nuovo);
    // With 99 topics one more fits; with 100 it is refused. Without this test `valore_pulito`
    // would drop the new topic while the answer still gave its id.
    if (argomenti.size() >= max_argomenti) throw ErroreChiamata("Troppi argomenti in questo gruppo.", 400);
    // Made once here and sent with the topic, so the group's devices know it by the same id.
    const std::string id = messaggi::nuovo_id(s.nucleo().casuale());
    argomenti.push_back(json::object{
        {"id", id}, {"nome", nome}, {"emoji", testo::pulito(d.stringa("emoji"), max_emoji_argomento)}, {"chiuso", false}});
    diffondi_info(s, g, nuovo);
    return json::object{{"ok", true}, {"id", id}};
}

json::value argomento_modifica(Sessione& s, const Dati& d) {
    auto g = apri_per_argomenti(s, d);
    json::object nuovo = copia_impostazioni(g.chat(s));
    // A reference into `nuovo`: the edits below change the copy that is sent, and an error before
    // that leaves the chat as it was.
    json::object& a = *argomento(nuovo, d.stringa("id"));
    // A name that is missing or null is left alone, but one that is given must still hold
    // something after cleaning.
    if (const auto* nome = d.campo("nome"); nome && !nome->is_null()) {
        const std::string pulito = nome->is_string() ? testo::pulito(nome->get_string(), max_nome_argomento) : "";
        if (pulito.empty()) throw ErroreChiamata(nome_argomento_mancante, 400);
        a["nome"] = pulito;
    }
    // An emoji or `chiuso` of the wrong type is ignored. An empty emoji text is accepted and
    // clears the old one.
    if (const auto* emoji = d.campo("emoji"); emoji && emoji->is_string())
        a["emoji"] = testo::pulito(emoji->get_string(), max_emoji_argomento);
    if (const auto* chiuso = d.campo("chiuso"); chiuso && chiuso->is_bool()) a["chiuso"] = chiuso->get_bool();
    diffondi_info(s, g, nuovo);
    return ok();
}

json::value argomento_elimina(Sessione& s, const Dati& d) {
    auto g = apri_per_argomenti(s, d);
    const std::string id = d.stringa("id");
    json::object nuovo = copia_impostazioni(g.chat(s));
    // Called for its error on an unknown id, so that a deletion that would remove nothing is not
    // sent as a new version. The pointer is not kept, as the erase below would make it invalid.
    argomento(nuovo, id);
    auto& argomenti = argomenti_di(nuovo);
    argomenti.erase(std::remove_if(argomenti.begin(), argomenti.end(),
                                   [&](const json::value& a) { return stringa_di(a.get_object(), "id") == id; }),
                    argomenti.end());
    diffondi_info(s, g, nuovo);
    return ok();
}

}  // namespace conversazioni
