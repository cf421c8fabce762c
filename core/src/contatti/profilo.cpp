#include "contatti/profilo.h"

#include <algorithm>
#include <boost/json.hpp>

#include "account/foto_cifrata.h"
#include "contatti/privacy.h"
#include "contatti/regole.h"
#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace contatti {

namespace {

json::value o_null(const std::optional<std::string>& s) { return s ? json::value(*s) : json::value(nullptr); }

// My profile as those it goes to may see it: the photo and the info line only when every
// one of them is allowed.
json::object profilo_per(const archivio::StatoNucleo& st, const std::vector<std::string>& destinatari) {
    const std::string io = st.id.value_or("");
    const auto tutti = [&](std::string_view campo) {
        return std::all_of(destinatari.begin(), destinatari.end(), [&](const std::string& a) { return a == io || ammesso(st, a, campo); });
    };
    json::object p{{"t", "profilo"}, {"nome", st.nome_profilo.value_or("")}, {"nomeUtente", o_null(st.nome_utente)}};
    if (st.foto_mia && tutti("foto")) p["foto"] = foto::in_json(*st.foto_mia);
    if (tutti("info")) p["info"] = st.info_mia;
    return p;
}

// The chats whose group this device holds, for what goes to my other devices only.
std::vector<std::string> chat_con_gruppo(Sessione& s) {
    std::vector<std::string> out;
    for (const auto& [id, c] : std::as_const(s.stato().chat)) {
        const auto* chat = c.if_object();
        if (chat && stringa_di(*chat, "tipo") != messaggi::chat_salvati && !messaggi::vero_di(*chat, "canale") &&
            messaggi::tiene_gruppo(s, *chat))
            out.emplace_back(id);
    }
    return out;
}

// A photo reference of a peer: the JPEG fetched and checked, stored under `chi`'s name.
void prendi_foto(Sessione& s, const std::string& chi, const json::value* v, std::optional<archivio::FotoRiferimento>& attuale) {
    const std::string file = foto::file_foto(chi);
    const auto rif = v ? foto::riferimento_di(*v) : std::nullopt;
    if (!rif) {
        if (v && !v->is_null()) return;  // out of form: nothing changes
        attuale.reset();
        if (s.file().esiste(file)) s.file().remove(file);
        return;
    }
    if (attuale && attuale->fid == rif->fid && attuale->sha256 == rif->sha256 && s.file().esiste(file)) return;
    auto jpeg = foto::scarica(s, *rif);
    if (!jpeg) return;
    s.file().write(file, std::move(*jpeg));
    attuale = *rif;
}

void applica_da_contatto(Sessione& s, const messaggi::Ricevuto& r) {
    auto& st = s.stato();
    const std::string& chi = r.mittente;
    const json::object& p = r.payload;
    // In a group the profile holds only what every member may see: what it leaves out
    // is not taken as removed.
    const json::object* dove = messaggi::chat_del_gruppo(s, r.gruppo);
    const bool diretta = dove && stringa_di(*dove, "tipo") == "diretta" && stringa_di(*dove, "contatto") == chi;
    const std::string nome = testo::pulito(stringa_di(p, "nome"), max_nome);
    if (!nome.empty()) st.profili[chi] = nome;
    if (json::object* chat = messaggi::trova_chat(st, chi); chat && stringa_di(*chat, "tipo") == "diretta") {
        // A chat named after the id until the profile came takes the profile's name; a
        // name the user gave stays.
        const std::string attuale = stringa_di(*chat, "nome");
        if (!nome.empty() && (attuale.empty() || attuale == "Utente " + chi.substr(0, 6))) (*chat)["nome"] = nome;
        const auto nu = nome_utente(stringa_di(p, "nomeUtente"));
        if (nu) (*chat)["nome_utente"] = *nu;
        else chat->erase("nome_utente");
    }
    if (const auto* info = p.if_contains("info"); info && info->is_string())
        st.info_contatti[chi] = testo::pulito(info->get_string(), max_info);
    else if (diretta)
        st.info_contatti.erase(chi);
    if (chi == "io") return;  // my own photo's name: never a contact's
    if (!diretta && !p.contains("foto")) return;
    std::optional<archivio::FotoRiferimento> attuale;
    if (auto it = st.foto_contatti.find(chi); it != st.foto_contatti.end()) attuale = it->second;
    prendi_foto(s, chi, p.if_contains("foto"), attuale);
    if (attuale) st.foto_contatti[chi] = *attuale;
    else st.foto_contatti.erase(chi);
}

void applica_da_me(Sessione& s, const messaggi::Ricevuto& r) {
    auto& st = s.stato();
    const json::object& p = r.payload;
    if (const std::string nome = testo::pulito(stringa_di(p, "nome"), max_nome); !nome.empty()) st.nome_profilo = nome;
    if (const auto* info = p.if_contains("info"); info && info->is_string()) st.info_mia = testo::pulito(info->get_string(), max_info);
    prendi_foto(s, "io", p.if_contains("foto"), st.foto_mia);
    if (const auto* privacy = p.if_contains("privacy"))
        if (auto nuova = privacy_da_json(*privacy)) st.privacy = std::move(*nuova);
    if (const auto* bloccati = p.if_contains("bloccati"); bloccati && bloccati->is_array()) {
        std::set<std::string> nuovi;
        for (const auto& b : bloccati->get_array())
            if (b.is_string() && identita::account_valido(b.get_string())) nuovi.insert(std::string(b.get_string()));
        st.bloccati = std::move(nuovi);
    }
    // The principal has the last word on the server's group rule: it posts its own even
    // when it matches what it posted last (the other device may have posted since).
    if (!st.dispositivo) {
        st.privacy_gruppi_invio.clear();
        invia_regola_gruppi(s);
    }
}

}  // namespace

std::string profilo_mio(Nucleo& n, const Argomenti&) {
    return n.bloccato([](Sessione& s) -> json::value {
        const auto& st = s.stato();
        return json::object{{"nome", st.nome_profilo.value_or("")},
                            {"info", st.info_mia},
                            {"nomeUtente", o_null(st.nome_utente)},
                            {"numero", o_null(st.numero)},
                            {"foto", st.foto_mia ? json::value(st.foto_mia->sha256.substr(0, 12)) : json::value(nullptr)},
                            {"privacy", privacy_in_json(st.privacy)}};
    });
}

std::string imposta_profilo(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        trasporto::token_richiesto(s.stato());
        auto& st = s.stato();
        if (const std::string nome = testo::pulito(a.stringa(0), max_nome); !nome.empty()) st.nome_profilo = nome;
        st.info_mia = testo::pulito(a.stringa(1), max_info);
        s.salva();
        invia_profilo(s);
        invia_impostazioni(s);
        return json::object{{"ok", true}};
    });
}

std::string imposta_foto(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        trasporto::token_richiesto(s.stato());
        auto& st = s.stato();
        const auto vecchia = st.foto_mia;
        const std::string dati = a.stringa(0);
        const std::string file = foto::file_foto("io");
        if (dati.empty()) {
            st.foto_mia.reset();
            if (s.file().esiste(file)) s.file().remove(file);
        } else {
            cripto::Bytes jpeg = foto::jpeg_da_base64(dati);
            st.foto_mia = foto::carica(s, jpeg);
            s.file().write(file, std::move(jpeg));
        }
        if (vecchia) foto::elimina(s, *vecchia);
        s.salva();
        invia_profilo(s);
        invia_impostazioni(s);
        return json::object{{"ok", true}, {"foto", st.foto_mia ? json::value(st.foto_mia->sha256.substr(0, 12)) : json::value(nullptr)}};
    });
}

std::string foto(Nucleo& n, const Argomenti& a) {
    return n.bloccato([&](Sessione& s) -> json::value {
        const std::string chi = a.stringa(0);
        // Only names of the forms photos are stored under: never another archive file.
        const bool gruppo = chi.starts_with("g:") && testo::esadecimale(std::string_view(chi).substr(2), 34);
        if (chi != "io" && !identita::account_valido(chi) && !gruppo) return json::object{};
        const cripto::Bytes* jpeg = s.file().read(foto::file_foto(chi));
        if (!jpeg) return json::object{};
        return json::object{{"dati", cripto::to_base64(*jpeg)}, {"mime", "image/jpeg"}};
    });
}

void invia_profilo(Sessione& s) {
    for (const auto& contatto : dirette(s.stato())) {
        const json::object* chat = messaggi::trova_chat(std::as_const(s.stato()), contatto);
        if (!chat || !messaggi::tiene_gruppo(s, *chat)) continue;
        try {
            messaggi::invia_payload(s, contatto, profilo_per(s.stato(), {contatto}));
        } catch (const ErroreChiamata&) {
            // that contact gets it with the next change
        }
    }
    s.salva();
}

void invia_profilo_gruppo(Sessione& s, const std::string& chat_id, const std::vector<std::string>& membri) {
    try {
        messaggi::invia_payload(s, chat_id, profilo_per(s.stato(), membri));
    } catch (const ErroreChiamata&) {
        // the others learn my name from my messages' senders until my next change
    }
}

void invia_impostazioni(Sessione& s) {
    const auto& st = s.stato();
    const std::string io = st.id.value_or("");
    json::array bloccati;
    for (const auto& b : st.bloccati) bloccati.emplace_back(b);
    const json::object payload{{"t", "impostazioni"},
                               {"nome", st.nome_profilo.value_or("")},
                               {"info", st.info_mia},
                               {"foto", st.foto_mia ? foto::in_json(*st.foto_mia) : json::value(nullptr)},
                               {"privacy", privacy_in_json(st.privacy)},
                               {"bloccati", std::move(bloccati)}};
    // Through any chat of mine, delivered to my devices only; the first that goes is enough.
    for (const auto& chat : chat_con_gruppo(s)) {
        try {
            messaggi::invia_payload(s, chat, payload, {io});
            break;
        } catch (const ErroreChiamata&) {
        }
    }
    s.salva();
}

bool applica_profilo(Sessione& s, const messaggi::Ricevuto& r) {
    const std::string t = stringa_di(r.payload, "t");
    if (t != "profilo" && t != "impostazioni") return false;
    const std::string io = s.stato().id.value_or("");
    if (t == "impostazioni" && r.mittente == io) applica_da_me(s, r);
    else if (t == "profilo" && r.mittente != io && !s.stato().bloccati.contains(r.mittente)) applica_da_contatto(s, r);
    s.salva();
    return true;
}

}  // namespace contatti
